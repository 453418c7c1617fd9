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

// DEP-14's encoding of a version in a tag undone: % is :, _ is ~, and the
// # it puts after a dot (.. and a final dot, .lock) dropped.
std::string dep14_decoded(std::string_view encoded);

}  // namespace fenu::decide
