#include "decide/changelog_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "decide/changelog.h"
#include "decide/read.h"
#include "extract/extract.h"
#include "extract/output.h"
#include "files/file_set.h"

namespace fenu::decide {
namespace {

// The most of a changelog read: its first entry is at its start.
constexpr size_t kMaxRead = 1 << 20;

// What is not a changelog, by git's mode.
std::string kind_of_mode(std::string_view mode) {
  if (mode == "040000") return "a directory";
  if (mode == "120000") return "a symbolic link";
  if (mode == "160000") return "a submodule";
  return "of mode " + std::string(mode);
}

// The payload's members, put nowhere but the one the executable would
// write as debian/changelog, kept. Members it would refuse are passed over,
// as the payload check names them.
class Finder final : public Output {
 public:
  Result<> start(std::string_view) override { return {}; }
  Result<> refused(const Entry&, Error, fenu::Refusal) override { return {}; }
  Result<> directory(const Entry&, std::string_view cleaned) override {
    if (cleaned == "debian/changelog") {
      text.reset();
      directory_ = true;
    }
    return {};
  }
  Result<> file(const Entry&, std::string_view cleaned, TarReader& reader) override {
    const bool wanted = cleaned == "debian/changelog";
    if (wanted) {
      text.emplace();
      directory_ = false;
    }
    for (;;) {
      auto chunk = reader.read_chunk();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) return {};
      if (wanted && text->size() < kMaxRead) text->append(chunk->begin(), chunk->end());
    }
  }
  // A link there is no changelog: its target is not read.
  Result<> link(const Entry&, std::string_view cleaned) override {
    if (cleaned == "debian/changelog") text.reset();
    return {};
  }
  Result<> finish() override { return {}; }

  std::optional<std::string> text;
  bool directory_ = false;
};

}  // namespace

Result<Changelog> changelog_at_commit(std::string_view ref, std::string_view entry,
                                      std::string_view entry_where, std::optional<std::string> text,
                                      std::string_view error) {
  Changelog changelog{"debian/changelog at " + std::string(ref), std::nullopt, ""};
  while (entry.ends_with('\n')) entry.remove_suffix(1);
  if (entry.empty()) {
    changelog.none = std::string(ref) + " has no debian/changelog";
    return changelog;
  }
  // "MODE TYPE OBJECT\tPATH", one line.
  const size_t space = entry.find(' ');
  const size_t tab = entry.find('\t');
  if (space != 6 || tab == std::string_view::npos || entry.find('\n') != std::string_view::npos ||
      entry.substr(tab + 1) != "debian/changelog") {
    return fail(
        std::string(entry_where) +
        ", line 1: not git ls-tree's line for debian/changelog: " + shown(entry.substr(0, 120)));
  }
  const std::string_view mode = entry.substr(0, 6);
  if (mode != "100644" && mode != "100755") {
    changelog.none = changelog.where + " is " + kind_of_mode(mode) + ", not a changelog";
    return changelog;
  }
  if (!text) {
    changelog.none = changelog.where + " cannot be read: " + std::string(error);
    return changelog;
  }
  changelog.text = std::move(text);
  return changelog;
}

Changelog changelog_in_tree(const std::string& tree) {
  const std::string path = tree + "/debian/changelog";
  Changelog changelog{path, std::nullopt, ""};
  // Looked at without following links, as the pack carries them: a link
  // is no changelog (as at a commit), nor is anything under a link
  // "debian", which carries no debian/changelog.
  struct stat st;
  const std::string debian = tree + "/debian";
  if (lstat(debian.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    changelog.none = tree + " has no debian/changelog";
    return changelog;
  }
  if (lstat(path.c_str(), &st) != 0) {
    changelog.none = errno == ENOENT || errno == ENOTDIR
                         ? tree + " has no debian/changelog"
                         : "stat " + path + ": " + std::strerror(errno);
    return changelog;
  }
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
    changelog.none = path + (S_ISDIR(st.st_mode) ? " is a directory" : " is a symbolic link") +
                     ", not a changelog";
    return changelog;
  }
  auto text = read_file(path, kMaxRead);
  if (!text) {
    changelog.none = text.error().message;
    return changelog;
  }
  changelog.text = std::move(*text);
  return changelog;
}

Changelog changelog_in_payload(std::span<const unsigned char> bytes, const std::string& payload) {
  Changelog changelog{"the debian/changelog of " + payload, std::nullopt, ""};
  const files::File files[] = {{"payload.tar.gz", bytes}};
  Finder finder;
  const auto read = extract(files::FileSet(files), "", finder);
  if (finder.text) {
    changelog.text = std::move(finder.text);
  } else if (finder.directory_) {
    changelog.none = "debian/changelog in " + payload + " is a directory, not a changelog";
  } else if (!read) {
    changelog.none = payload + " has no debian/changelog that can be read: " + read.error().message;
  } else {
    changelog.none = payload + " has no debian/changelog";
  }
  return changelog;
}

}  // namespace fenu::decide
