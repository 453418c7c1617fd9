// Member names: lexical cleaning, the unsafe test, and joining to the destination.
#pragma once

#include <string>
#include <string_view>

namespace fenu {

// Plan 9 lexical cleaning: runs of slashes become one, "." elements go, ".."
// removes the element before it (a leading "/.." is "/"), no trailing slash
// but for "/" itself, and "." when nothing is left.
std::string clean(std::string_view path);

// A cleaned name is unsafe when it is absolute or climbs out: it starts with
// "/", is "..", or starts with "../".
bool is_unsafe(std::string_view cleaned);

// The target path: the cleaned name itself for an empty destination, else
// destination + "/" + name cleaned once more.
std::string join(std::string_view destination, std::string_view cleaned);

// The target path without its last element, cleaned; "." for a single element.
std::string parent(std::string_view path);

}  // namespace fenu
