// Names that one file system keeps apart and another, ignoring letter case,
// takes for one file: README and readme. And the rules a Windows file
// system adds to the unsafe test, for the executable that writes there and
// for the build that checks a payload for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.h"

namespace fenu {

// Remembers every path a run has written or created (each member's cleaned
// name and every parent of it) as a tree of elements, each under its
// upper-case form (text::upper_case, one UTF-16 unit at a time, as NTFS
// compares names), and finds a member that differs from one of them only
// in letter case: on a file system that ignores case it would land on the
// earlier one. Memory grows with the elements' bytes, never with a name's
// depth squared and never with the members' sizes. With kExact the tree
// keeps elements as they are, byte for byte, as Linux does, and finds no
// collision: only the tree.
class CaseCollisions {
 public:
  enum class Compare { kIgnoringCase, kExact };
  explicit CaseCollisions(Compare compare = Compare::kIgnoringCase) : compare_(compare) {
    nodes_.push_back({0, {}});
  }

  // The earlier path that `cleaned`, or one of its parents, differs from
  // only in letter case; or nothing, and then `cleaned` and its parents are
  // remembered, and last() is its node.
  std::optional<std::string> check(std::string_view cleaned);

  // Each path remembered is a node: 0 is the destination, and a node's
  // parent comes before it. What a run keeps of a path is its node's number.
  uint32_t last() const { return last_; }
  uint32_t parent(uint32_t node) const { return nodes_[node].parent; }
  size_t size() const { return nodes_.size(); }
  const std::string& name(uint32_t node) const { return nodes_[node].name; }
  std::string path_of(uint32_t node) const;

 private:
  struct Node {
    uint32_t parent;
    std::string name;  // the element as first written
  };
  std::string key(uint32_t parent, std::string_view element) const;

  Compare compare_;
  uint32_t last_ = 0;
  std::vector<Node> nodes_;                             // nodes_[0] is the destination
  std::unordered_map<std::string, uint32_t> children_;  // parent and folded element -> node
};

// What Windows adds to the unsafe test: a name it would read as something
// else than a plain name (is_unsafe_on_windows), a name that differs only
// in letter case from one written before, and a name of the form of a
// short (8.3) name, LONG~1.TXT, beside a long name Windows may give that
// short name (longname.txt), in either order: which short name a file
// gets depends on the file system and on what is there, so the two may be
// one file. Errors are the executable's own messages.
class WindowsNames {
 public:
  // `raw` as in the archive, `cleaned` as it passed the unsafe test.
  Result<> check(std::string_view raw, std::string_view cleaned);
  // What was written, as a tree of nodes; written().last() is the member
  // that passed check() last.
  const CaseCollisions& written() const { return written_; }

 private:
  Result<> check_short_names(std::string_view raw, uint32_t node);

  CaseCollisions written_;
  // In each directory, by the first letter and the extension a short name
  // would have: the first long name, and the first of a short name's form.
  std::unordered_map<std::string, uint32_t> long_names_, short_forms_;
};

}  // namespace fenu
