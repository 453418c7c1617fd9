/*
 * Builds a release directory from copied files and swaps it in for the last one. make_dist first
 * settles what is at the destination and which names the release will hold, so those refusals come
 * before anything on disk is touched. It then fills the staging directory through copy_file, whose
 * digests are taken from the very bytes it writes, lists them with write_file, calls the signer,
 * and hands over to put_in_place. From there the staging name may hold the old release, so the
 * same remove_tree call clears up after both success and failure. source_list and read_source_list
 * carry the source files between two commands as text.
 */
#include "decide/dist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "decide/dsc.h"
#include "decide/lines.h"
#include "decide/read.h"

namespace fenu::decide {
namespace {

// The error number comes in as an argument, so it is taken before the string work here can change
// errno.
std::string os_error(std::string_view operation, const std::string& path, int err) {
  return std::string(operation) + " " + path + ": " + std::strerror(err);
}

// Closes `fd` on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Copies `from` to the new file `to` with its mode, and returns the
// SHA-256 of what was copied.
Result<std::string> copy_file(const std::string& from, const std::string& to) {
  // The checks below use fstat on this descriptor and not the path, so the type and mode they see
  // belong to the same file that is then read.
  Fd in{open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail(os_error("open", from, errno));
  struct stat st;
  if (fstat(in.fd, &st) != 0) return fail(os_error("stat", from, errno));
  // Opening a directory for reading succeeds on Linux, so without this the failure would only come
  // later, from the read.
  if (!S_ISREG(st.st_mode)) return fail(from + " is not a regular file");
  // O_EXCL refuses a name that is already there, even a dangling link, so a copy never lands on
  // top of another file. The mask keeps the permission, set-id and sticky bits and drops the file
  // type.
  Fd out{open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777)};
  if (out.fd < 0) return fail(os_error("open", to, errno));
  // The mode as it was, whatever the umask.
  if (fchmod(out.fd, st.st_mode & 07777) != 0) return fail(os_error("chmod", to, errno));
  Sha256 sha;
  // Hashing and writing share one pass over the file, so the digest returned cannot differ from
  // the content handed to write.
  auto copied = each_piece(in.fd, from, [&](std::span<const unsigned char> piece) -> Result<> {
    sha.update(piece);
    // A write may take less than it was given: for a piece of 10 bytes where 4 are taken, `done`
    // becomes 4 and the next call offers the other 6. An interrupted call took nothing, so it is
    // repeated from the same place.
    for (size_t done = 0; done < piece.size();) {
      const ssize_t w = write(out.fd, piece.data() + done, piece.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail(os_error("write", to, errno));
      done += static_cast<size_t>(w);
    }
    return {};
  });
  if (!copied) return std::unexpected(copied.error());
  // Closed by hand because a late write error may only show here, which the destructor would drop.
  // The member is set to -1 first, so that the destructor does not close the number a second time.
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) return fail(os_error("close", to, errno));
  return sha.hex();
}

Result<> write_file(const std::string& path, const std::string& text) {
  Fd out{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (out.fd < 0) return fail(os_error("open", path, errno));
  for (size_t done = 0; done < text.size();) {
    const ssize_t w = write(out.fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(os_error("write", path, errno));
    done += static_cast<size_t>(w);
  }
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) return fail(os_error("close", path, errno));
  return {};
}

// Removes `path` and what it holds, never following a link (a link is
// removed as itself). Nothing there is no error.
Result<> remove_tree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return fail("remove " + path + ": " + error.message());
  return {};
}

// Puts `staging` in the place of `dist`: with one rename where dist/ is
// not there, else by exchanging the two (one rename, which no reader sees
// half done), the old release then under the staging name. A file system
// that cannot exchange gets two renames, through DIST.old.
Result<> put_in_place(const std::string& staging, const std::string& dist, bool exists) {
  if (!exists) {
    if (rename(staging.c_str(), dist.c_str()) != 0) return fail(os_error("rename", staging, errno));
    return {};
  }
  // After the exchange `staging` names the old release, which make_dist then removes.
  if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dist.c_str(), RENAME_EXCHANGE) == 0) return {};
  // These three say that exchanging is not supported here, and lead to the slower way below.
  // Another error would stop a plain rename too, so it is reported.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return fail(os_error("rename", staging, errno));
  const std::string old = dist + ".old";
  // A directory cannot be renamed onto one that holds something, so a DIST.old left from before
  // has to go first.
  if (auto r = remove_tree(old); !r) return r;
  if (rename(dist.c_str(), old.c_str()) != 0) return fail(os_error("rename", dist, errno));
  if (rename(staging.c_str(), dist.c_str()) != 0) {
    // Kept because the rename that puts the old release back may overwrite errno, and the caller
    // needs the first failure.
    const int err = errno;
    rename(old.c_str(), dist.c_str());
    return fail(os_error("rename", staging, err));
  }
  // The old release ends under the staging name here too, so the caller clears up the same way
  // whichever path was taken.
  if (rename(old.c_str(), staging.c_str()) != 0) return fail(os_error("rename", old, errno));
  return {};
}

}  // namespace

std::string dist_staging(const std::string& dist) { return dist + ".new"; }

Result<std::string> source_list(const std::vector<SourceFile>& files) {
  std::string text;
  for (const SourceFile& file : files) {
    if (file.path.find_first_of("\t\n") != std::string::npos)
      return fail("the path " + file.path + " holds a tab or a newline: it cannot be listed");
    text += file.sha256 + "\t" + file.name + "\t" + file.path + "\n";
  }
  return text;
}

Result<std::vector<SourceFile>> read_source_list(std::string_view text, std::string_view where) {
  std::vector<SourceFile> files;
  Lines lines(text);
  while (const auto line = lines.next()) {
    const size_t first = line->find('\t');
    // With no first tab the second is not looked for, and the check below refuses the line. Only
    // the first two tabs separate: what follows the second is the path, spaces included.
    const size_t second = first == line->npos ? first : line->find('\t', first + 1);
    const std::string_view sha256 = line->substr(0, first);
    // The digest must be 64 lower-case hex digits, since make_dist later compares it as plain text
    // with the one it computes.
    if (second == line->npos || sha256.size() != 64 ||
        sha256.find_first_not_of("0123456789abcdef") != sha256.npos) {
      return fail(line_of(where, lines.number()) + ": not \"SHA256\\tNAME\\tPATH\"");
    }
    files.push_back({std::string(line->substr(first + 1, second - first - 1)), std::string(sha256),
                     std::string(line->substr(second + 1))});
  }
  return files;
}

Result<std::string> make_dist(const std::string& dist, const std::vector<std::string>& files,
                              const std::vector<SourceFile>& sources,
                              const std::function<Result<>(const std::string&)>& sign) {
  struct stat st;
  bool exists = false;
  // lstat looks at the link itself, where stat would report the directory it leads to and let it
  // through as an ordinary dist/.
  if (lstat(dist.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      std::string target(4096, '\0');
      const ssize_t n = readlink(dist.c_str(), target.data(), target.size());
      // readlink adds no terminating null and returns a length, so the buffer is cut to it. If the
      // call fails the target is shown as empty.
      target.resize(n > 0 ? static_cast<size_t>(n) : 0);
      return fail(dist + " is a symbolic link (to " + target +
                  "), which the release is never written through, lest what it leads to be "
                  "removed: remove the link (rm " +
                  dist + "), and the next build makes " + dist + " a directory of its own");
    }
    if (!S_ISDIR(st.st_mode)) {
      return fail(dist + " is not a directory: remove it, and the next build makes " + dist +
                  " a directory of its own");
    }
    exists = true;
  } else if (errno != ENOENT) {
    return fail(os_error("stat", dist, errno));
  }

  // Each file under its name, once.
  std::vector<std::pair<std::string, std::string>> named;  // name, path
  for (const std::string& path : files) {
    std::string name = std::filesystem::path(path).filename().string();
    // A path that ends in a slash has an empty file name. The other names are those the release
    // itself uses, so a file under one of them would clash with the list, its signature or the
    // directory of sources.
    if (name.empty() || name == "SHA256SUMS" || name == "SHA256SUMS.asc" || name == "sources") {
      return fail("the release cannot hold " + path + " under its name");
    }
    if (std::any_of(named.begin(), named.end(), [&](const auto& n) { return n.first == name; }))
      return fail("two files of the release are named " + name);
    named.emplace_back(std::move(name), path);
  }
  std::sort(named.begin(), named.end());
  // Each source file once, under a name a source package's file can have.
  std::vector<SourceFile> carried;
  for (const SourceFile& file : sources) {
    if (!is_source_file_name(file.name))
      return fail("the release cannot hold " + file.path + " as sources/" + file.name);
    const auto same = std::find_if(carried.begin(), carried.end(),
                                   [&](const SourceFile& c) { return c.name == file.name; });
    // The first entry of a name is kept. A later one with the same digest is dropped even if its
    // path differs, while another digest under that name is an error, as sources/ can hold only
    // one of them.
    if (same == carried.end()) {
      carried.push_back(file);
    } else if (same->sha256 != file.sha256) {
      return fail("two source packages carry different files named " + file.name + " (" +
                  same->path + ", " + file.path + ")");
    }
  }

  // Made whole beside it: whatever an earlier build left there goes first.
  const std::string staging = dist_staging(dist);
  // A lambda, so that a failure at any step returns to the one place below that removes the
  // staging directory.
  auto made = [&]() -> Result<> {
    if (auto r = remove_tree(staging); !r) return r;
    if (mkdir(staging.c_str(), 0755) != 0) return fail(os_error("mkdir", staging, errno));
    std::vector<std::pair<std::string, std::string>> sums;  // name, digest
    for (const auto& [name, path] : named) {
      auto digest = copy_file(path, staging + "/" + name);
      if (!digest) return std::unexpected(digest.error());
      sums.emplace_back(name, std::move(*digest));
    }
    if (!carried.empty() && mkdir((staging + "/sources").c_str(), 0755) != 0)
      return fail(os_error("mkdir", staging + "/sources", errno));
    for (const SourceFile& file : carried) {
      auto digest = copy_file(file.path, staging + "/sources/" + file.name);
      if (!digest) return std::unexpected(digest.error());
      // What the notices say of it, or it is not published.
      if (*digest != file.sha256) {
        return fail(file.path + " is not the file the notices name as sources/" + file.name +
                    ": its SHA-256 is " + *digest + ", theirs " + file.sha256);
      }
      sums.emplace_back("sources/" + file.name, std::move(*digest));
    }
    // The sources were added after the other files, so the order has to be made again: with `a`,
    // `z` and then `sources/b`, the last belongs between the first two.
    std::sort(sums.begin(), sums.end());
    std::string listed;
    for (const auto& [name, digest] : sums) listed += digest + "  " + name + "\n";
    if (auto r = write_file(staging + "/SHA256SUMS", listed); !r) return r;
    // An empty function tests false, which is how an unsigned release is made.
    if (sign) {
      if (auto r = sign(staging); !r) return r;
    }
    return put_in_place(staging, dist, exists);
  }();
  if (!made) {
    (void)remove_tree(staging);
    return fail(made.error().message + "\n" + dist + " is left as it was" +
                (exists ? ": the last release made" : ""));
  }
  // The release it replaced.
  if (auto r = remove_tree(staging); !r) return r.error().message + " (the release it replaced)";
  return "";
}

}  // namespace fenu::decide
