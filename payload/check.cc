#include "payload/check.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/case_fold.h"
#include "extract/extract.h"
#include "extract/output.h"
#include "extract/quote.h"
#include "text/utf16.h"

namespace fenu::payload {
namespace {

// The longest element file systems take, in bytes (NAME_MAX; NTFS takes
// 255 UTF-16 units, which a name of 255 bytes never exceeds).
constexpr size_t kMaxElement = 255;
// The longest path Linux takes, in bytes (PATH_MAX, its NUL not counted):
// the executable opens each file by its whole path.
constexpr size_t kMaxLinuxPath = 4095;
// The longest path Windows takes, in UTF-16 units, and the shortest place
// the default destination can be in: a drive's root.
constexpr size_t kMaxWindowsPath = 32767;
constexpr std::u16string_view kShortestWindowsRoot = u"\\\\?\\C:\\";

// What a member of another kind is, by its type flag.
std::string kind_of(char type) {
  switch (type) {
    case '1':
      return "a hard link";
    case '3':
      return "a character device";
    case '4':
      return "a block device";
    case '6':
      return "a FIFO";
    default:
      return std::string("of type ") + quote(std::string_view(&type, 1));
  }
}

// The tree as the executable makes it, member by member: which paths are
// directories (a directory member's, or a parent the executable makes for
// a member) and which are files, and the member that made each, so that a
// member that needs a directory where a file was made, or the reverse, is
// named with the one before it.
class MadeTree {
 public:
  // Where `cleaned` lands among what was made: nothing when it can be made
  // there (and it is remembered, its parents too), else why not. A file
  // again where a file was made is remembered in `replaced`: the executable
  // writes it over the earlier one.
  std::optional<std::string> add(std::string_view name, std::string_view cleaned, Kind kind,
                                 std::optional<std::string>& replaced) {
    const size_t before = tree_.size();
    tree_.check(cleaned);
    const uint32_t leaf = tree_.last();
    const uint32_t member = static_cast<uint32_t>(names_.size());
    names_.emplace_back(name);
    made_.resize(tree_.size(), {true, member});  // its parents, made as directories
    const bool directory = kind == Kind::kDirectory;
    // A parent that was made a file: the executable's mkdir stops there.
    for (uint32_t node = tree_.parent(leaf); node != 0; node = tree_.parent(node)) {
      if (node < before && !made_[node].directory) {
        return "a directory is needed at " + quote(tree_.path_of(node)) + ", where " +
               quote(names_[made_[node].member]) + " was written as a file";
      }
    }
    if (leaf >= before) {
      made_[leaf].directory = directory;
      return std::nullopt;
    }
    const Made earlier = made_[leaf];
    if (directory && !earlier.directory) {
      return "a directory where " + quote(names_[earlier.member]) + " was written as a file";
    }
    if (!directory && earlier.directory) {
      return std::string(kind == Kind::kSymlink ? "a symbolic link" : "a file") + " where " +
             quote(names_[earlier.member]) + " made a directory";
    }
    if (!directory) replaced = names_[earlier.member];
    return std::nullopt;
  }

 private:
  struct Made {
    bool directory;
    uint32_t member;  // in names_: the member that made it
  };
  CaseCollisions tree_{CaseCollisions::Compare::kExact};
  std::vector<Made> made_;          // by node
  std::vector<std::string> names_;  // every member remembered, as in the archive
};

// Why a name cannot be made under the default destination on the file
// systems the executable writes to; nothing when it can.
std::optional<std::string> too_long(std::string_view cleaned, Rules rules,
                                    std::string_view destination) {
  for (size_t start = 0; start < cleaned.size();) {
    size_t end = cleaned.find('/', start);
    if (end == std::string_view::npos) end = cleaned.size();
    if (end - start > kMaxElement) {
      return "an element of " + std::to_string(end - start) + " bytes, where file systems take " +
             std::to_string(kMaxElement) + " at most";
    }
    start = end + 1;
  }
  if (rules == Rules::kWindows) {
    const size_t units = kShortestWindowsRoot.size() + text::utf16_length(destination) + 1 +
                         text::utf16_length(cleaned);
    if (units > kMaxWindowsPath) {
      return std::to_string(units) + " UTF-16 units even in a drive's root (\\\\?\\C:\\" +
             std::string(destination) + "\\ and the name), where Windows takes " +
             std::to_string(kMaxWindowsPath) + " at most";
    }
  } else if (const size_t bytes = destination.size() + 1 + cleaned.size(); bytes > kMaxLinuxPath) {
    return std::to_string(bytes) + " bytes under the default destination (" +
           std::string(destination) + "/ and the name), where Linux takes " +
           std::to_string(kMaxLinuxPath) + " at most";
  }
  return std::nullopt;
}

// The longest target a symbolic link takes on Linux (PATH_MAX, its NUL aside).
constexpr size_t kMaxLinkTarget = 4095;

// Every entry read to its end, as the executable would write it; nothing
// put anywhere. What it would refuse, or would not write as it is, is
// noted, a line each.
class Nowhere final : public Output {
 public:
  Nowhere(Rules rules, std::string_view destination) : rules_(rules), destination_(destination) {
    if (rules == Rules::kWindows) windows_.emplace();
  }
  Result<> start(std::string_view) override { return {}; }
  Result<> check(const Entry& entry, std::string_view cleaned) override {
    if (auto why = too_long(cleaned, rules_, destination_))
      return fail(quote(entry.name) + ": " + *why);
    // On Windows the target is a file's content, of any length.
    if (entry.kind == Kind::kSymlink && rules_ == Rules::kLinux &&
        entry.link_target.size() > kMaxLinkTarget) {
      return fail(quote(entry.name) + " -> " + quote(entry.link_target) + ": a target of " +
                  std::to_string(entry.link_target.size()) + " bytes, where Linux takes " +
                  std::to_string(kMaxLinkTarget) + " at most");
    }
    if (windows_) {
      if (auto r = windows_->check(entry.name, cleaned); !r) return r;
    }
    std::optional<std::string> replaced;
    if (auto why = made_.add(entry.name, cleaned, entry.kind, replaced))
      return fail(quote(entry.name) + ": " + *why);
    if (replaced) again_ += "\n  " + quote(entry.name) + ", the same path as " + quote(*replaced);
    if (entry.kind == Kind::kOther)
      others_ += "\n  " + quote(entry.name) + ": " + kind_of(entry.type);
    if (entry.kind != Kind::kDirectory) files_++;
    return {};
  }
  Result<> refused(const Entry&, Error why, Refusal by) override {
    refused_.push_back(std::move(why.message));
    if (by == Refusal::kLink) links_refused_ = true;
    return {};
  }
  Result<> directory(const Entry&, std::string_view) override { return {}; }
  Result<> file(const Entry&, std::string_view, TarReader& reader) override {
    for (;;) {
      auto chunk = reader.read_chunk();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) return {};
    }
  }
  Result<> link(const Entry&, std::string_view) override { return {}; }
  Result<> finish() override { return {}; }

  std::vector<std::string> refused_;  // the executable's message for each member it stops at
  bool links_refused_ = false;        // of them, any by the rules for links
  std::string others_;                // members of other kinds
  std::string again_;                 // files written where an earlier member wrote a file
  size_t files_ = 0;

 private:
  Rules rules_;
  std::string destination_;
  std::optional<WindowsNames> windows_;
  MadeTree made_;
};

}  // namespace

Findings check(std::span<const unsigned char> payload, Rules rules, std::string_view destination) {
  const std::string executable =
      rules == Rules::kWindows ? "the Windows executable" : "the executable";
  const files::File files[] = {{"payload.tar.gz", payload}};
  Nowhere nowhere(rules, destination);
  Findings found;
  if (auto r = extract(files::FileSet(files), "", nowhere); !r) {
    // Damaged past reading: the walk ends here.
    nowhere.refused_.push_back(r.error().message);
  }
  if (nowhere.refused_.size() == 1) {
    found.stops = executable + " would refuse this payload: " + nowhere.refused_[0];
  } else if (!nowhere.refused_.empty()) {
    found.stops = executable + " would refuse this payload, at each of these members:";
    for (const std::string& why : nowhere.refused_) found.stops += "\n  " + why;
  }
  if (nowhere.links_refused_) {
    found.stops +=
        "\nA symbolic link is written only when its target is relative, its \"..\" elements "
        "come first, and it leads to a place inside the tree, and nothing is written at or "
        "under one: make each such link relative and inside the tree, or put what it points "
        "to in its place.";
  }
  std::string not_whole;
  if (!nowhere.others_.empty()) {
    not_whole +=
        "\n" + executable +
        " would write these members as regular files, not as what they are:" + nowhere.others_;
  }
  if (!nowhere.again_.empty()) {
    not_whole +=
        "\n" + executable +
        " would write these members over an earlier one, which would be lost:" + nowhere.again_;
  }
  if (nowhere.files_ == 0 && nowhere.refused_.empty())
    not_whole += "\n" + executable + " would write no file: this payload holds none";
  if (!not_whole.empty()) found.not_whole = not_whole.substr(1);
  return found;
}

}  // namespace fenu::payload
