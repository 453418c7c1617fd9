/*
 * Writes a file through a caller's function, by way of a temporary file that takes the final name
 * only after the body and the close have both succeeded.
 */
#include "payload/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fenu::payload {
namespace {

// Borrows the descriptor: write_file opens and closes it. The path serves error messages only.
class FileSink : public ByteSink {
 public:
  FileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Result<> write(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(path_ + ": " + std::strerror(errno));
      // Zero bytes taken from a non-empty buffer would repeat forever, and errno is not set, so a
      // full disk is given as the reason.
      if (n == 0) return fail(path_ + ": " + std::strerror(ENOSPC));
      // After a short write, 2,000 of 5,000 bytes say, the loop goes on with the remaining 3,000.
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Result<> write_file(const std::string& output, const std::function<Result<>(ByteSink&)>& body) {
  const std::string temp = output + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(temp + ": " + std::strerror(errno));
  FileSink sink(fd, temp);
  Result<> r = body(sink);
  // The descriptor is closed whatever the body returned, but a close error is reported only if
  // nothing failed earlier, so the first reason is kept.
  if (close(fd) != 0 && r) r = fail(temp + ": " + std::strerror(errno));
  if (r && std::rename(temp.c_str(), output.c_str()) != 0)
    r = fail(output + ": " + std::strerror(errno));
  if (!r) unlink(temp.c_str());
  return r;
}

}  // namespace fenu::payload
