// fenu-check-payload: reads a payload through the very readers and name
// rules the executable extracts with, writing nothing, so that the build
// refuses a payload the executable would refuse (not gzip, damaged, bytes
// after the last member, an unsafe name), with the executable's own
// message, instead of shipping an executable that always fails.
//
//   fenu-check-payload PAYLOAD.tar.gz
#include <cstdio>

#include "extract/extract.h"
#include "extract/output.h"
#include "payload/mapped_file.h"

namespace {

// Every entry read to its end, as the executable would write it; nothing put anywhere.
class Nowhere final : public fenu::Output {
 public:
  fenu::Result<> directory(const std::string&) override { return {}; }
  fenu::Result<> file(const std::string&, uint64_t, fenu::TarReader& reader) override {
    for (;;) {
      auto chunk = reader.read_chunk();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) return {};
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fenu-check-payload PAYLOAD\n");
    return 2;
  }
  auto bytes = fenu::payload::map_file(argv[1]);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
    return 1;
  }
  const fenu::payload::File files[] = {{"payload.tar.gz", *bytes}};
  Nowhere nowhere;
  if (auto r = fenu::extract(fenu::payload::FileSet(files), "", nowhere); !r) {
    std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}
