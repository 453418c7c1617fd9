#include "decide/read.h"

#include <fcntl.h>

namespace fenu::decide {

Result<std::string> read_file(const std::string& path, size_t max) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + std::strerror(errno));
  std::string text;
  auto read = each_piece(fd, path, [&](std::span<const unsigned char> piece) -> Result<> {
    if (text.size() < max) text.append(piece.begin(), piece.end());
    return {};
  });
  close(fd);
  if (!read) return std::unexpected(read.error());
  return text;
}

}  // namespace fenu::decide
