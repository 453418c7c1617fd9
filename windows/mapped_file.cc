// The Windows side of payload/mapped_file.cc, for the test tools: the file
// read whole into memory that lasts as long as the process.
#include "payload/mapped_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fenu::payload {

Result<std::span<const unsigned char>> map_file(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return fail("open " + std::string(path) + ": " + std::strerror(errno));
  static std::vector<std::vector<unsigned char>> kept;
  std::vector<unsigned char>& bytes = kept.emplace_back();
  unsigned char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return std::span<const unsigned char>(bytes);
}

}  // namespace fenu::payload
