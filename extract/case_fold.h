// Names that one file system keeps apart and another, ignoring letter case,
// takes for one file: README and readme.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fenu {

// Remembers every path a run has written or created (each member's cleaned
// name and every parent of it), under its case-folded form, and finds a
// member that differs from one of them only in letter case: on a file
// system that ignores case it would land on the earlier one. Memory grows
// with the names, about twice their bytes, never with the members' sizes.
class CaseCollisions {
 public:
  // `fold` maps a name to its case-folded form, as the file system folds.
  using Fold = std::string (*)(std::string_view);
  explicit CaseCollisions(Fold fold) : fold_(fold) {}

  // The earlier path that `cleaned`, or one of its parents, differs from
  // only in letter case; or nothing, and then `cleaned` and its parents are
  // remembered.
  std::optional<std::string> check(std::string_view cleaned);

 private:
  Fold fold_;
  std::unordered_map<std::string, std::string> seen_;  // folded path -> path
};

// ASCII letters folded to upper case, every other byte as it is.
std::string fold_ascii(std::string_view name);

}  // namespace fenu
