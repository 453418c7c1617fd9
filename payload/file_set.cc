#include "payload/file_set.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace fenu::payload {

size_t Stream::read(std::span<unsigned char> buffer) {
  const size_t n = std::min(buffer.size(), rest_.size());
  if (n == 0) return 0;
  std::memcpy(buffer.data(), rest_.data(), n);
  rest_ = rest_.subspan(n);
  return n;
}

Result<Stream> FileSet::open(std::string_view name) const {
  for (const File& file : files_) {
    if (file.name == name) return Stream(file.bytes);
  }
  return fail("open " + std::string(name) + ": file does not exist");
}

}  // namespace fenu::payload
