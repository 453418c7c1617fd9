/*
 * Maps a whole file read-only and returns its bytes as a span, with the descriptor closed on every
 * path once it was opened.
 */
#include "payload/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fenu::payload {

Result<std::span<const unsigned char>> map_file(const char* path) {
  auto failed = [&] { return fail("open " + std::string(path) + ": " + std::strerror(errno)); };
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // The message is built before close(), which could change errno.
    auto r = failed();
    close(fd);
    return r;
  }
  const auto size = static_cast<size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file skips it and yields an empty span; nullptr
  // differs from MAP_FAILED and passes the check below.
  const void* data = size != 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  if (data == MAP_FAILED) {
    auto r = failed();
    close(fd);
    return r;
  }
  close(fd);  // the mapping stays
  return std::span(static_cast<const unsigned char*>(data), size);
}

}  // namespace fenu::payload
