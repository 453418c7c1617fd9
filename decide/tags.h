// Which tag a git ref names, and the version a tag reads as.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace fenu::decide {

// The tag `ref` names: REF, tags/REF or refs/tags/REF, where refs/tags/REF
// is one of `tag_list`'s refs exactly as written (git for-each-ref
// --format=%(refname) refs/tags/: one ref a line), so that a revision
// expression (2.2.19~1, v2.2.16^0) names none; empty when it names none.
// Errors name `where` and the line of a line that is not a tag's ref.
Result<std::string> tag_of_ref(std::string_view ref, std::string_view tag_list,
                               std::string_view where);

// The version `tag` reads as, tried in this order: after NAME- or NAME_
// for each of `names` (the product's name, the changelog's source
// package), after v or V, the tag itself, and Debian's DEP-14 tags
// debian/VERSION (its upstream part) and upstream/VERSION with DEP-14's
// encoding undone; empty when it reads as none.
std::string tag_version(std::string_view tag, std::span<const std::string> names);

// The release tag the manual's example names for `version`, in the form
// the repository's tags take: `tag` (the one the ref names), where it reads
// as `version` (`tag_version`); else the one of `tag_list` (its tags' refs,
// as tag_of_ref reads them; empty where the tree has no repository of its
// own) that is VERSION, vVERSION, VVERSION or NAME-VERSION (`name`, the
// product's), first in that order; else `version` with a leading v where
// more of the tags are v and a digit than a digit alone; else `version`.
Result<std::string> manual_tag(std::string_view version, std::string_view name,
                               std::string_view tag, std::string_view tag_version,
                               std::string_view tag_list, std::string_view where);

// DEP-14's encoding of a version in a tag undone: % is :, _ is ~, and the
// # it puts after a dot (.. and a final dot, .lock) dropped.
std::string dep14_decoded(std::string_view encoded);

}  // namespace fenu::decide
