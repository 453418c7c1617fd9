// Reading the files the decisions are made from, and writing their
// answers whole.
#pragma once

#include <sha2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "error.h"

namespace fenu::decide {

// Hands what `fd` (the file `path`) holds to `f`, a piece at a time, to
// its end or the first error: "read PATH: reason", or f's.
template <class F>
Result<> each_piece(int fd, const std::string& path, F&& f) {
  static unsigned char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read " + path + ": " + std::strerror(errno));
    if (n == 0) return {};
    if (auto r = f(std::span<const unsigned char>(buffer, static_cast<size_t>(n))); !r) return r;
  }
}

// The file at `path`, up to `max` bytes of it (more may be read).
// Errors read "open PATH: reason" and "read PATH: reason".
Result<std::string> read_file(const std::string& path, size_t max = SIZE_MAX);

// `text` into `path`, written beside it first (PATH.new) and renamed into
// its place whole: a reader sees the old file or the new, never part of
// one.
Result<> write_whole(const std::string& path, const std::string& text);

// SHA-256, of what it is given a piece at a time.
class Sha256 {
 public:
  Sha256() { SHA256Init(&context_); }
  void update(std::span<const unsigned char> piece) {
    SHA256Update(&context_, piece.data(), piece.size());
  }
  // The digest, in lowercase hexadecimal.
  std::string hex();

 private:
  SHA2_CTX context_;
};

// The SHA-256 of the file at `path`, in lowercase hexadecimal.
Result<std::string> sha256_of_file(const std::string& path);

}  // namespace fenu::decide
