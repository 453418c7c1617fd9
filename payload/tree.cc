/*
 * Reads one directory into a sorted list of its members, and finds the latest modification time in
 * a whole tree by listing each subdirectory in turn. The first failure ends either and is returned
 * in place of a partial result.
 */
#include "payload/tree.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace fenu::payload {

Result<std::vector<Member>> list(const std::string& disk_path, std::vector<std::string>* left_out) {
  DIR* dir = opendir(disk_path.c_str());
  if (dir == nullptr) return fail(disk_path + ": " + std::strerror(errno));
  std::vector<Member> members;
  std::string error;
  errno = 0;
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    if (name == ".git") {
      if (left_out != nullptr) left_out->push_back(disk_path + "/" + std::string(name));
      continue;
    }
    Member m{std::string(name), {}};
    const std::string disk = disk_path + "/" + m.name;
    // lstat describes a link itself, so newest_time does not descend through links to directories.
    if (lstat(disk.c_str(), &m.st) != 0) {
      error = disk + ": " + std::strerror(errno);
      break;
    }
    members.push_back(std::move(m));
  }
  // readdir returns null at the end and on error alike; errno tells them apart.
  if (error.empty() && errno != 0) error = disk_path + ": " + std::strerror(errno);
  closedir(dir);
  if (!error.empty()) return fail(error);
  // By key a file "a.txt" comes before a directory "a", since "." sorts before "/".
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.key() < b.key(); });
  return members;
}

Result<std::optional<int64_t>> newest_time(const std::string& tree) {
  auto members = list(tree);
  if (!members) return std::unexpected(members.error());
  std::optional<int64_t> newest;
  for (const Member& m : *members) {
    int64_t time = m.st.st_mtim.tv_sec;
    if (m.is_dir()) {
      auto below = newest_time(tree + "/" + m.name);
      if (!below) return below;
      if (*below) time = std::max(time, **below);
    }
    // Starting from the first member's own time keeps times before 1970 right.
    newest = std::max(newest.value_or(time), time);
  }
  return newest;
}

}  // namespace fenu::payload
