// libFuzzer target: the tar reader over arbitrary bytes. Every entry is
// yielded and every content stream read to its end; the reader must report
// each entry's size truly or stop with one "tar: " error. Only a symbolic
// link has a target, and no name or target holds a NUL, which would cut it
// short where the system reads it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "extract/tar_reader.h"
#include "testutil/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks how the bytes are handed out, to vary the straddling.
  const size_t chunk = size > 0 ? 1 + data[0] % 64 * 97 : 1;
  fenu::testing::MemorySource source(std::string(reinterpret_cast<const char*>(data), size), chunk);
  fenu::TarReader reader(source);
  fenu::Entry entry;
  for (;;) {
    auto more = reader.next(entry);
    if (!more) {
      if (!more.error().message.starts_with("tar: ")) std::abort();
      return 0;
    }
    if (!*more) return 0;
    if (entry.kind != fenu::Kind::kSymlink && !entry.link_target.empty()) std::abort();
    if (entry.name.find('\0') != std::string::npos) std::abort();
    if (entry.link_target.find('\0') != std::string::npos) std::abort();
    uint64_t read = 0;
    for (;;) {
      auto bytes = reader.read_chunk();
      if (!bytes) {
        if (!bytes.error().message.starts_with("tar: ")) std::abort();
        return 0;
      }
      if (bytes->empty()) break;
      read += bytes->size();
    }
    if (read != entry.size) std::abort();
  }
}
