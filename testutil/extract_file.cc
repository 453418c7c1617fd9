// Extracts a payload file from disk as the executable extracts the payload
// it carries: the corpus and hostile-input checks drive extraction with it.
//
//   fenu-extract-file PAYLOAD.tar.gz DESTINATION
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "extract/extract.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fenu-extract-file PAYLOAD DESTINATION\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  const auto size = static_cast<size_t>(st.st_size);
  // Mapped, not read: the bytes stay in place as they do in the executable.
  const void* data = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  if (data == MAP_FAILED) {
    std::perror(argv[1]);
    return 2;
  }
  const fenu::payload::File files[] = {
      {"payload.tar.gz", {static_cast<const unsigned char*>(data), size}}};
  if (auto r = fenu::extract(fenu::payload::FileSet(files), argv[2]); !r) {
    std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}
