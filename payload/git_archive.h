// A commit of a git repository packed as `git archive --format=tar.gz`
// packs it, and with each submodule it records (nested ones too) carried
// at the commit it records: that submodule's own `git archive`, its
// members under its path, in place of the empty directory git archive
// writes for it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "payload/byte_sink.h"
#include "payload/git.h"

namespace fenu::payload {

struct GitCommit {
  std::string repository;  // the build's own repository, borrowing the objects
  std::string commit;      // the commit's id
  // The checkout the commit is of (the top of its work tree), where the
  // submodules' repositories are: its repository's modules/, by name, or
  // each submodule checkout's own.
  std::string tree;
  bool submodules = true;  // false: each an empty directory, as git archive writes it
  std::string work;        // a directory the pack makes for its own files, and removes
};

// Writes the payload of `commit` to `out`. Without submodules (or with
// `submodules` false) it is git archive's gzip stream itself, byte for
// byte; with them, one tar stream of the same form, compressed by the
// pack's own gzip writer. A submodule whose commit is not at hand is
// refused, every one named, before anything is written.
Result<> pack_git_commit(const Git& git, const GitCommit& commit, ByteSink& out);

// One entry of `git ls-tree -z` output.
struct TreeEntry {
  std::string mode, type, id, path;
  bool operator==(const TreeEntry&) const = default;
};
Result<std::vector<TreeEntry>> parse_ls_tree(std::string_view output);

// The submodules' names by path, from `git config -z --list` of a
// .gitmodules: each "submodule.NAME.path", the first where several give
// one path.
std::map<std::string, std::string> submodule_names(std::string_view config);

// Whether a submodule's name may be taken as a directory under modules/:
// not empty, no "." or ".." element (which could reach another
// repository), as git itself requires.
bool is_safe_submodule_name(std::string_view name);

// The repository a ".git" file names ("gitdir: PATH", relative to the
// file's directory `dir`), or nothing when it names none.
std::optional<std::string> gitfile_target(std::string_view content, const std::string& dir);

// A path as git reads it from objects/info/alternates: C-quoted.
std::string alternates_line(std::string_view path);

}  // namespace fenu::payload
