#include "extract/output.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "extract/name.h"
#include "extract/quote.h"

namespace fenu {

// A member may be larger than 4 GiB on every machine, 32-bit ones included.
static_assert(sizeof(off_t) == 8, "files need 64-bit offsets: build with _FILE_OFFSET_BITS=64");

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

namespace {

// Creates `path` and every missing parent with 0755 (before the umask). An
// existing directory is accepted as it is. When a component exists but is not
// a directory, the error names that component with "not a directory".
Result<> make_directories(const std::string& path) {
  // Walk up from the path itself to the deepest ancestor that exists, then
  // create the rest downwards: iteratively, on one buffer, because a hostile
  // name may hold half a million elements.
  const std::vector<size_t> ends = ancestor_ends(path);
  // The first `end` bytes of the path as a C string: a NUL is put into the
  // buffer for the call and taken away after it.
  std::string buffer = path;
  auto cut = [&](size_t end) {
    buffer[end] = '\0';
    return buffer.c_str();
  };
  auto mend = [&](size_t end) { buffer[end] = path.c_str()[end]; };

  size_t missing = 0;  // how many of `ends`, from the front, do not exist
  for (; missing < ends.size(); missing++) {
    struct stat st;
    const bool exists = stat(cut(ends[missing]), &st) == 0;
    mend(ends[missing]);
    if (!exists) continue;
    if (S_ISDIR(st.st_mode)) break;
    return std::unexpected(os_error("mkdir", path.substr(0, ends[missing]), ENOTDIR));
  }
  for (size_t i = missing; i-- > 0;) {
    const char* dir = cut(ends[i]);
    int err = mkdir(dir, 0755) == 0 ? 0 : errno;
    struct stat st;
    // Someone else may have made it meanwhile.
    if (err != 0 && lstat(dir, &st) == 0 && S_ISDIR(st.st_mode)) err = 0;
    mend(ends[i]);
    if (err != 0) return std::unexpected(os_error("mkdir", path.substr(0, ends[i]), err));
  }
  return {};
}

// Creates the directory `path` (and missing parents) for a directory entry.
Result<> write_directory(const std::string& path) {
  // The common case, a new directory whose parent exists, costs one call;
  // everything else takes the full walk, which gives the exact error.
  if (mkdir(path.c_str(), 0755) == 0) return {};
  return make_directories(path);
}

// Non-blocking, so that a FIFO without a reader at the path fails at once
// (ENXIO) instead of waiting for one for ever; for regular files the flag
// changes nothing.
int open_for_writing(const std::string& path, uint64_t mode) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK,
              static_cast<mode_t>(mode & 0777));
}

// A FIFO with a reader that is slower than us fills up: from then on the
// writes wait for it, as they would have without the flag. Only a FIFO or
// a device says EAGAIN, so a regular file never pays for this.
bool make_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

Result<> copy_content(int fd, const std::string& path, TarReader& reader) {
  for (;;) {
    auto chunk = reader.read_chunk();
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) return {};
    while (!chunk->empty()) {
      const ssize_t n = write(fd, chunk->data(), chunk->size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && make_blocking(fd)) continue;
      if (n < 0) return std::unexpected(os_error("write", path, errno));
      // Nothing written and no error: the device takes no more. Retrying
      // would spin for ever.
      if (n == 0) return std::unexpected(os_error("write", path, ENOSPC));
      *chunk = chunk->subspan(static_cast<size_t>(n));
    }
  }
}

// Writes the current entry of `reader` to `path`: parents as for
// make_directories, then create-and-truncate with `mode & 0777` for a new
// file (an existing one keeps its permissions), the content, and the close.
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

// Makes `path` a symbolic link to `target`: parents as for a file. A link
// or file already there is replaced, never followed, so that a second run
// over a tree of links rewrites them; a directory there is an error.
Result<> write_link(const std::string& path, const std::string& target) {
  if (symlink(target.c_str(), path.c_str()) == 0) return {};
  int err = errno;
  if (err == ENOENT || err == ENOTDIR) {
    if (auto r = make_directories(parent(path)); !r) return r;
    err = symlink(target.c_str(), path.c_str()) == 0 ? 0 : errno;
  }
  // unlink() removes a link or a file, not what it leads to, and refuses a
  // directory: "is a directory".
  if (err == EEXIST)
    err = unlink(path.c_str()) == 0 && symlink(target.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (err != 0) return std::unexpected(os_error("symlink", path, err));
  return {};
}

class FileSystem final : public Output {
 public:
  Result<> start(std::string_view destination) override {
    destination_ = destination;
    written_.clear();
    return {};
  }
  Result<> directory(const Entry&, std::string_view cleaned) override {
    return write_directory(join(destination_, cleaned));
  }
  Result<> file(const Entry& entry, std::string_view cleaned, TarReader& reader) override {
    return write_file(join(destination_, cleaned), entry.mode, reader);
  }
  Result<> link(const Entry& entry, std::string_view cleaned) override {
    if (auto r = check_parents(entry, cleaned); !r) return r;
    const std::string path = join(destination_, cleaned);
    if (auto r = write_link(path, entry.link_target); !r) return r;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
      written_.push_back({st.st_dev, st.st_ino, std::string(cleaned)});
    return {};
  }
  Result<> finish() override {
    if (destination_.empty()) return {};  // the current directory
    return write_directory(clean(destination_));
  }

 private:
  // A link's parents, as the system reaches them, are no link this run
  // wrote. Its name never shows one (extract.cc refuses that), but a name
  // through a link of the user's that leads inside the destination can
  // reach one, and so can a name that differs only in letter case on a
  // file system that ignores it: the link would be written wherever that
  // one leads, and its ".." climb from there, out of the destination.
  // Files need no such look: every link the run wrote leads inside.
  Result<> check_parents(const Entry& entry, std::string_view cleaned) const {
    if (written_.empty()) return {};
    for (size_t slash = cleaned.find('/'); slash != std::string_view::npos;
         slash = cleaned.find('/', slash + 1)) {
      struct stat st;
      if (lstat(join(destination_, cleaned.substr(0, slash)).c_str(), &st) != 0) return {};
      if (S_ISDIR(st.st_mode)) continue;
      if (!S_ISLNK(st.st_mode)) return {};  // a file: writing the link says so
      // Looked through only where a parent is a link, which names alone
      // never make so: a link of the user's, or letter case folded.
      for (const Written& w : written_) {
        if (w.device != st.st_dev || w.inode != st.st_ino) continue;
        return fail("archive path " + quote(entry.name) + " is under the symbolic link " +
                    quote(w.name) + ", written before: it would be written through the link");
      }
    }
    return {};
  }

  std::string destination_;
  // The links this run wrote, by device and inode, with their names.
  struct Written {
    dev_t device;
    ino_t inode;
    std::string name;
  };
  std::vector<Written> written_;
};

constinit FileSystem kFileSystem;

}  // namespace

Output& file_system() { return kFileSystem; }

}  // namespace fenu
