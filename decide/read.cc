/*
 * Loads a file whole or hashes it through the same piecewise reader, and replaces a file by way of
 * a temporary beside it. Both readers close their descriptor before they look at the result, on
 * success and failure alike. Failures come back as a Result with the path and the system's reason.
 */
#include "decide/read.h"

#include <fcntl.h>

#include <cstdio>

namespace fenu::decide {

Result<std::string> read_file(const std::string& path, size_t max) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + std::strerror(errno));
  std::string text;
  // The limit is tested before a piece is added, not within one: with `max` 100000 and pieces of
  // 65536 bytes, two are kept, 131072 bytes in all, and the rest is read and dropped.
  auto read = each_piece(fd, path, [&](std::span<const unsigned char> piece) -> Result<> {
    if (text.size() < max) text.append(piece.begin(), piece.end());
    return {};
  });
  close(fd);
  if (!read) return std::unexpected(read.error());
  return text;
}

Result<> write_whole(const std::string& path, const std::string& text) {
  const std::string part = path + ".new";
  FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) return fail("open " + part + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Kept before fclose(), which may set errno itself.
  const int write_error = errno;
  if (std::fclose(out) != 0 || !written) {
    std::remove(part.c_str());
    return fail("write " + part + ": " + std::strerror(written ? errno : write_error));
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(part.c_str());
    return fail("rename " + part + ": " + std::strerror(error));
  }
  return {};
}

// Finishes the context, so call it once, after the last update().
std::string Sha256::hex() {
  static constexpr char kDigits[] = "0123456789abcdef";
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256Final(digest, &context_);
  std::string out;
  // The high four bits come first: 0xa7 gives "a7".
  for (const uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

Result<std::string> sha256_of_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + std::strerror(errno));
  Sha256 sha;
  auto hashed = each_piece(fd, path, [&](std::span<const unsigned char> piece) -> Result<> {
    sha.update(piece);
    return {};
  });
  close(fd);
  if (!hashed) return std::unexpected(hashed.error());
  return sha.hex();
}

}  // namespace fenu::decide
