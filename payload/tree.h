// A source tree's members as the pack walks them: each directory's entries
// in git's order, never a .git. fenu-pack packs them; fenu-decide dates
// a payload by them.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace fenu::payload {

struct Member {
  std::string name;
  struct stat st;
  bool is_dir() const { return S_ISDIR(st.st_mode); }
  bool is_link() const { return S_ISLNK(st.st_mode); }
  // The name as it sorts among its siblings: directories as if followed by "/".
  std::string key() const { return is_dir() ? name + "/" : name; }
};

// A directory's members in git's order, as lstat sees them; never a .git,
// at any depth, which git never tracks: a checkout's own repository, a
// submodule's (a file naming one elsewhere) or a nested repository's, its
// configuration and whatever that holds. Each one left out is added to
// `left_out`, where given.
Result<std::vector<Member>> list(const std::string& disk_path,
                                 std::vector<std::string>* left_out = nullptr);

// The newest modification time, in whole seconds, of the members below
// `tree` that the pack packs (directories, files and links alike); none
// for a tree with none. The first directory that cannot be listed is the
// error.
Result<std::optional<int64_t>> newest_time(const std::string& tree);

}  // namespace fenu::payload
