// Where the carried tree's debian/changelog is found: at a git commit, in
// a work tree, or in a ready payload, as the executable would write it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decide/product.h"
#include "error.h"

namespace fenu::decide {

// debian/changelog at the commit `ref` names, from git's answers: `entry`,
// git ls-tree's line for it (empty when the commit has none), read from
// `entry_where`; `text`, what git cat-file gave of it (none when that
// failed, `error` saying why). Errors name the file and the line of an
// answer that is not git's.
Result<Changelog> changelog_at_commit(std::string_view ref, std::string_view entry,
                                      std::string_view entry_where, std::optional<std::string> text,
                                      std::string_view error);

// TREE/debian/changelog, as the pack carries it: a link there, or at
// TREE/debian, is no changelog.
Changelog changelog_in_tree(const std::string& tree);

// The member of the payload `bytes` (named `payload`) the executable would
// write as debian/changelog (./debian/changelog, debian//changelog, ...).
Changelog changelog_in_payload(std::span<const unsigned char> bytes, const std::string& payload);

}  // namespace fenu::decide
