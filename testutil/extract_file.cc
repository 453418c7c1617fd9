// Extracts a payload file from disk as the executable extracts the payload
// it carries: the corpus and hostile-input checks drive extraction with it.
//
//   fenu-extract-file PAYLOAD.tar.gz DESTINATION
#include <cstdio>

#include "extract/extract.h"
#include "payload/mapped_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fenu-extract-file PAYLOAD DESTINATION\n");
    return 2;
  }
  auto bytes = fenu::payload::map_file(argv[1]);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
    return 2;
  }
  const fenu::files::File files[] = {{"payload.tar.gz", *bytes}};
  if (auto r = fenu::extract(fenu::files::FileSet(files), argv[2]); !r) {
    std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}
