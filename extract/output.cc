#include "extract/output.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "extract/name.h"

namespace fenu {

Error os_error(std::string_view operation, std::string_view path, int err) {
  std::string message;
  message.reserve(operation.size() + path.size() + 40);
  message.append(operation).append(" ").append(path).append(": ");
  const char* description = strerrordesc_np(err);
  std::string reason = description ? description : "error " + std::to_string(err);
  for (char& c : reason) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return Error{message.append(reason)};
}

Result<> make_directories(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error("mkdir", path, ENOTDIR));
  }
  // Make sure the parent exists, then create this one.
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') end--;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') start--;
  if (start > 1) {
    if (auto r = make_directories(path.substr(0, start - 1)); !r) return r;
  }
  if (mkdir(path.c_str(), 0755) != 0) {
    const int err = errno;
    // Someone else may have made it meanwhile.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error("mkdir", path, err));
  }
  return {};
}

Result<> write_directory(const std::string& path) {
  // The common case, a new directory whose parent exists, costs one call;
  // everything else takes the full walk, which gives the exact error.
  if (mkdir(path.c_str(), 0755) == 0) return {};
  return make_directories(path);
}

namespace {

int open_for_writing(const std::string& path, uint64_t mode) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
              static_cast<mode_t>(mode & 0777));
}

Result<> copy_content(int fd, const std::string& path, TarReader& reader) {
  for (;;) {
    auto chunk = reader.read_chunk();
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) return {};
    while (!chunk->empty()) {
      const ssize_t n = write(fd, chunk->data(), chunk->size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(os_error("write", path, errno));
      *chunk = chunk->subspan(static_cast<size_t>(n));
    }
  }
}

}  // namespace

Result<> write_file(const std::string& path, uint64_t mode, TarReader& reader) {
  // Open first: the parent usually exists already. Only when the open fails
  // are the parents made, and the open tried once more, so that each failure
  // is reported as if the parents had been made first.
  int fd = open_for_writing(path, mode);
  if (fd < 0) {
    if (auto r = make_directories(parent(path)); !r) return r;
    fd = open_for_writing(path, mode);
    if (fd < 0) return std::unexpected(os_error("open", path, errno));
  }
  if (auto r = copy_content(fd, path, reader); !r) {
    close(fd);  // the copy's error is the one reported
    return r;
  }
  if (close(fd) != 0) return std::unexpected(os_error("close", path, errno));
  return {};
}

}  // namespace fenu
