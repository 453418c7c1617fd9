// fenu-pack: packs a source tree into the payload, a gzip-compressed tar in
// the form `git archive` writes for a commit. Run by the build.
//
//   fenu-pack [--uncompressed] --comment HEX40 --mtime SECONDS TREE OUTPUT
//   fenu-pack --state TREE OUTPUT
//   fenu-pack --git GIT --git-dir REPOSITORY --commit ID --tree TREE
//             [--no-submodules] [--time-limit SECONDS] OUTPUT
//
// The tree is walked depth first, each directory's entries sorted bytewise
// with directory names compared as if followed by "/", which is git's tree
// order. Directories, regular files and symbolic links are packed as git
// archive packs them (a link as a link, never followed); anything else the
// archive could not carry faithfully (devices, FIFOs, sockets, unreadable
// files) stops the pack before anything is written, every one named.
//
// --git packs a commit of a git repository instead, read through the
// build's own REPOSITORY, as payload/git_archive.h says: git archive's own
// bytes, with each submodule carried in place unless --no-submodules.
// Each call of git may take SECONDS (600 unless given).
//
// --state walks the tree the same way and writes what the system says of
// each member (kind, mode, size, times, inode, name), rewriting OUTPUT only
// when that changed: the build packs again exactly when it did, whatever the
// tree's path or its members' names hold.
#include <fcntl.h>
#include <sha1.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "payload/file_sink.h"
#include "payload/git.h"
#include "payload/git_archive.h"
#include "payload/gzip_writer.h"
#include "payload/tar_writer.h"
#include "payload/tree.h"

namespace fenu::payload {
namespace {

std::string reason(int err) { return std::strerror(err); }

const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";  // met where a file was, after the walk
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file or directory";
}

// git's object ids: the SHA-1 of "TYPE SIZE", a NUL and the content.
class ObjectHash {
 public:
  ObjectHash(std::string_view type, uint64_t size) {
    SHA1Init(&context_);
    const std::string header = std::string(type) + " " + std::to_string(size);
    add({reinterpret_cast<const unsigned char*>(header.c_str()), header.size() + 1});
  }
  void add(std::span<const unsigned char> bytes) {
    SHA1Update(&context_, bytes.data(), bytes.size());
  }
  // The 20 bytes of the id.
  std::string digest() {
    std::string out(SHA1_DIGEST_LENGTH, '\0');
    SHA1Final(reinterpret_cast<uint8_t*>(out.data()), &context_);
    return out;
  }

 private:
  SHA1_CTX context_;
};

std::string hex(std::string_view digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : digest) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// A symbolic link's target, as the link holds it (the size lstat gave may
// be 0, on some file systems, or stale).
Result<std::string> read_link(const std::string& disk_path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlink(disk_path.c_str(), target.data(), target.size());
    if (n < 0) return fail(disk_path + ": " + reason(errno));
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Every member below `disk_path` the pack would refuse, a line each, in
// walk order: what is neither a directory, a regular file nor a symbolic
// link, and what cannot be read. Looked for before anything is packed, so
// that one refusal names them all.
void find_refused(const std::string& disk_path, std::vector<std::string>& refused) {
  auto members = list(disk_path);
  if (!members) {
    refused.push_back(members.error().message);
    return;
  }
  for (const Member& m : *members) {
    const std::string disk = disk_path + "/" + m.name;
    if (m.is_dir()) {
      find_refused(disk, refused);
    } else if (S_ISREG(m.st.st_mode)) {
      const int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) refused.push_back(disk + ": " + reason(errno));
      if (fd >= 0) close(fd);
    } else if (!m.is_link()) {
      refused.push_back(disk + ": " + kind_of(m.st.st_mode) + " cannot be packed");
    }
  }
}

constexpr std::string_view kRefusedWayOut =
    "the payload carries only directories, regular files and symbolic links the build can "
    "read: move anything else out of the tree, and make what it cannot read readable";

class Packer {
 public:
  Packer(TarWriter& tar, uint64_t mtime) : tar_(tar), mtime_(mtime) {}

  // Every .git that was not packed, as found.
  const std::vector<std::string>& left_out() const { return left_out_; }

  Result<> pack_directory(const std::string& disk_path, const std::string& archive_prefix) {
    auto members = list(disk_path, &left_out_);
    if (!members) return std::unexpected(members.error());
    for (const Member& m : *members) {
      const std::string disk = disk_path + "/" + m.name;
      const std::string name = archive_prefix + m.name;
      Result<> r;
      if (m.is_dir()) {
        std::string id;
        if (TarWriter::needs_object_id(name + "/", 0)) {
          auto digest = tree_digest(disk);
          if (!digest) return std::unexpected(digest.error());
          id = hex(*digest);
        }
        r = tar_.write_directory(name + "/", mtime_, id);
        if (r) r = pack_directory(disk, name + "/");
      } else if (m.is_link()) {
        r = pack_link(disk, name);
      } else if (S_ISREG(m.st.st_mode)) {
        r = pack_file(disk, name);
      } else {
        r = fail(disk + ": " + kind_of(m.st.st_mode) + " cannot be packed");
      }
      if (!r) return r;
    }
    return {};
  }

 private:
  // The id git gives the tree of a directory: its members in git's order,
  // each as "MODE NAME", a NUL and the member's id; files 100644 or 100755
  // (as packed: 0664 or 0775), symbolic links 120000 (a blob of the
  // target), directories 40000. git keeps no empty trees, so a directory
  // with nothing but empty ones is left out.
  Result<std::string> tree_digest(const std::string& disk_path) {
    auto members = list(disk_path);
    if (!members) return std::unexpected(members.error());
    std::string entries;
    for (const Member& m : *members) {
      const std::string disk = disk_path + "/" + m.name;
      std::string digest;
      if (m.is_dir()) {
        auto sub = tree_digest(disk);
        if (!sub) return sub;
        if (*sub == empty_tree()) continue;
        digest = *sub;
        entries.append("40000 ");
      } else if (m.is_link()) {
        auto target = read_link(disk);
        if (!target) return std::unexpected(target.error());
        digest = link_digest(*target);
        entries.append("120000 ");
      } else {
        auto blob = blob_digest(disk);
        if (!blob) return blob;
        digest = *blob;
        entries.append((m.st.st_mode & S_IXUSR) ? "100755 " : "100644 ");
      }
      entries.append(m.name).push_back('\0');
      entries.append(digest);
    }
    ObjectHash hash("tree", entries.size());
    hash.add({reinterpret_cast<const unsigned char*>(entries.data()), entries.size()});
    return hash.digest();
  }

  static std::string empty_tree() { return ObjectHash("tree", 0).digest(); }

  static std::string link_digest(std::string_view target) {
    ObjectHash hash("blob", target.size());
    hash.add({reinterpret_cast<const unsigned char*>(target.data()), target.size()});
    return hash.digest();
  }

  // A link is packed as it is, never followed: what it names may be
  // anywhere, or nowhere.
  Result<> pack_link(const std::string& disk_path, const std::string& name) {
    auto target = read_link(disk_path);
    if (!target) return std::unexpected(target.error());
    std::string id;
    if (TarWriter::link_needs_object_id(name, *target)) id = hex(link_digest(*target));
    if (auto r = tar_.write_symlink(name, *target, mtime_, id); !r)
      return fail(disk_path + ": " + r.error().message);
    return {};
  }

  // The id git gives a file's content; what cannot be packed is refused here
  // as the pack would refuse it.
  Result<std::string> blob_digest(const std::string& disk_path) {
    const int fd = open(disk_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(disk_path + ": " + reason(errno));
    Result<std::string> r = hash_file(fd, disk_path);
    close(fd);
    return r;
  }

  Result<std::string> hash_file(int fd, const std::string& disk_path) {
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(disk_path + ": " + reason(errno));
    if (!S_ISREG(st.st_mode))
      return fail(disk_path + ": " + kind_of(st.st_mode) + " cannot be packed");
    ObjectHash hash("blob", static_cast<uint64_t>(st.st_size));
    uint64_t total = 0;
    for (;;) {
      ssize_t n = read(fd, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(disk_path + ": " + reason(errno));
      if (n == 0) break;
      hash.add(std::span(buffer_).first(static_cast<size_t>(n)));
      total += static_cast<uint64_t>(n);
    }
    if (total != static_cast<uint64_t>(st.st_size))
      return fail(disk_path + ": file changed while it was being packed");
    return hash.digest();
  }
  Result<> pack_file(const std::string& disk_path, const std::string& name) {
    const int fd = open(disk_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(disk_path + ": " + reason(errno));
    Result<> r = copy_file(fd, disk_path, name);
    close(fd);
    return r;
  }

  Result<> copy_file(int fd, const std::string& disk_path, const std::string& name) {
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(disk_path + ": " + reason(errno));
    if (!S_ISREG(st.st_mode))
      return fail(disk_path + ": " + kind_of(st.st_mode) + " cannot be packed");
    const uint32_t mode = (st.st_mode & S_IXUSR) ? 0775 : 0664;
    const auto size = static_cast<uint64_t>(st.st_size);
    std::string id;
    if (TarWriter::needs_object_id(name, size)) {
      auto digest = hash_file(fd, disk_path);
      if (!digest) return std::unexpected(digest.error());
      if (lseek(fd, 0, SEEK_SET) != 0) return fail(disk_path + ": " + reason(errno));
      id = hex(*digest);
    }
    if (auto r = tar_.begin_file(name, mode, size, mtime_, id); !r)
      return fail(disk_path + ": " + r.error().message);
    for (;;) {
      ssize_t n = read(fd, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(disk_path + ": " + reason(errno));
      if (n == 0) break;
      if (auto r = tar_.write_data(std::span(buffer_).first(static_cast<size_t>(n))); !r)
        return fail(disk_path + ": " + r.error().message);
    }
    if (auto r = tar_.end_file(); !r) return fail(disk_path + ": " + r.error().message);
    return {};
  }

  TarWriter& tar_;
  uint64_t mtime_;
  std::vector<std::string> left_out_;  // every .git not packed, as found
  std::array<unsigned char, 64 * 1024> buffer_{};
};

// What the system says of every member below `disk_path`, in walk order,
// one line each (the name last, after its length, so that any byte may be
// in it): a content change shows in the size or times, a chmod in the mode
// and the change time. What cannot be listed is said in its place: the
// pack will report it.
void describe(const std::string& disk_path, std::string& out) {
  auto members = list(disk_path);
  if (!members) {
    out.append("error ").append(members.error().message).append("\n");
    return;
  }
  for (const Member& m : *members) {
    const struct stat& st = m.st;
    for (const auto number :
         {uint64_t{st.st_mode}, uint64_t(st.st_size), uint64_t(st.st_mtim.tv_sec),
          uint64_t(st.st_mtim.tv_nsec), uint64_t(st.st_ctim.tv_sec), uint64_t(st.st_ctim.tv_nsec),
          uint64_t{st.st_ino}, uint64_t{st.st_dev}, uint64_t{m.name.size()}})
      out.append(std::to_string(number)).append(" ");
    out.append(m.name).append("\n");
    if (m.is_dir()) describe(disk_path + "/" + m.name, out);
  }
}

// Writes the tree's state to `output` unless it holds that already, so that
// its time moves only when the tree changed.
Result<> write_state(const std::string& tree, const std::string& output) {
  std::string state;
  describe(tree, state);
  std::string old;
  if (FILE* f = std::fopen(output.c_str(), "rb")) {
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) old.append(buffer, n);
    std::fclose(f);
  }
  if (old == state) return {};
  return write_file(output, [&](ByteSink& sink) {
    return sink.write({reinterpret_cast<const unsigned char*>(state.data()), state.size()});
  });
}

bool is_comment(std::string_view s) {
  return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

struct Options {
  bool compress = true;
  std::string comment;
  uint64_t mtime = 0;
  bool have_mtime = false;
  std::string tree;
  std::string output;
};

Result<Options> parse(int argc, char** argv) {
  Options o;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; i++) {
    const std::string_view arg = argv[i];
    if (arg == "--uncompressed") {
      o.compress = false;
    } else if (arg == "--comment" && i + 1 < argc) {
      o.comment = argv[++i];
    } else if (arg == "--mtime" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.mtime);
      if (ec != std::errc() || end != v.data() + v.size() || v.empty() || o.mtime > kMaxOctal11)
        return fail("--mtime wants whole seconds since 1970, not \"" + std::string(v) + "\"");
      o.have_mtime = true;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || !o.have_mtime)
    return fail("usage: fenu-pack [--uncompressed] --comment HEX40 --mtime SECONDS TREE OUTPUT");
  if (!is_comment(o.comment))
    return fail("--comment wants 40 lowercase hexadecimal digits, not \"" + o.comment + "\"");
  o.tree = positional[0];
  o.output = positional[1];
  return o;
}

Result<> pack(const Options& o, ByteSink& out) {
  struct stat st;
  if (stat(o.tree.c_str(), &st) != 0) return fail(o.tree + ": " + reason(errno));
  if (!S_ISDIR(st.st_mode)) return fail(o.tree + ": not a directory");
  std::vector<std::string> refused;
  find_refused(o.tree, refused);
  if (!refused.empty()) {
    std::string lines;
    for (const std::string& line : refused) lines += line + "\n";
    return fail(lines.append(kRefusedWayOut));
  }
  auto run = [&](ByteSink& sink) -> Result<> {
    TarWriter tar(sink);
    if (auto r = tar.write_global_comment(o.comment, o.mtime); !r) return r;
    Packer packer(tar, o.mtime);
    if (auto r = packer.pack_directory(o.tree, ""); !r) return r;
    for (const std::string& path : packer.left_out()) std::printf("left out: %s\n", path.c_str());
    return tar.finish();
  };
  if (!o.compress) return run(out);
  GzipSink gzip(out);
  if (auto r = run(gzip); !r) return r;
  return gzip.finish();
}

Result<> pack_to_file(const Options& o) {
  return write_file(o.output, [&](ByteSink& sink) { return pack(o, sink); });
}

struct GitOptions {
  std::string git, output;
  unsigned limit = 600;
  GitCommit commit;
};

Result<GitOptions> parse_git(int argc, char** argv) {
  GitOptions o;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; i++) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--git" && has_value) {
      o.git = argv[++i];
    } else if (arg == "--git-dir" && has_value) {
      o.commit.repository = argv[++i];
    } else if (arg == "--commit" && has_value) {
      o.commit.commit = argv[++i];
    } else if (arg == "--tree" && has_value) {
      o.commit.tree = argv[++i];
    } else if (arg == "--no-submodules") {
      o.commit.submodules = false;
    } else if (arg == "--time-limit" && has_value) {
      const std::string_view v = argv[++i];
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.limit);
      if (ec != std::errc() || end != v.data() + v.size() || o.limit == 0)
        return fail("--time-limit wants a number of seconds, not \"" + std::string(v) + "\"");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 1 || o.git.empty() || o.commit.repository.empty() ||
      o.commit.tree.empty() || !is_comment(o.commit.commit))
    return fail(
        "usage: fenu-pack --git GIT --git-dir REPOSITORY --commit ID --tree TREE "
        "[--no-submodules] [--time-limit SECONDS] OUTPUT");
  o.output = positional[0];
  o.commit.work = o.output + ".parts";
  return o;
}

Result<> pack_git(int argc, char** argv) {
  auto o = parse_git(argc, argv);
  if (!o) return std::unexpected(o.error());
  const Git git(o->git, o->limit);
  return write_file(o->output,
                    [&](ByteSink& sink) { return pack_git_commit(git, o->commit, sink); });
}

}  // namespace
}  // namespace fenu::payload

// An error a line at a time, each after the tool's name.
void report(const fenu::Error& error) {
  size_t start = 0;
  for (size_t end; (end = error.message.find('\n', start)) != std::string::npos; start = end + 1)
    std::fprintf(stderr, "fenu-pack: %.*s\n", static_cast<int>(end - start),
                 error.message.c_str() + start);
  std::fprintf(stderr, "fenu-pack: %s\n", error.message.c_str() + start);
}

int main(int argc, char** argv) {
  using namespace fenu::payload;
  if (argc == 4 && std::string_view(argv[1]) == "--state") {
    if (auto r = write_state(argv[2], argv[3]); !r) {
      report(r.error());
      return 1;
    }
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--git") {
    if (auto r = pack_git(argc, argv); !r) {
      report(r.error());
      return 1;
    }
    return 0;
  }
  auto options = parse(argc, argv);
  fenu::Result<> r = options ? pack_to_file(*options) : std::unexpected(options.error());
  if (!r) {
    report(r.error());
    return 1;
  }
  return 0;
}
