// Member names: lexical cleaning, the unsafe test, and joining to the destination.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fenu {

// Plan 9 lexical cleaning: runs of slashes become one, "." elements go, ".."
// removes the element before it (a leading "/.." is "/"), no trailing slash
// but for "/" itself, and "." when nothing is left.
std::string clean(std::string_view path);

// A cleaned name is unsafe when it is absolute or climbs out: it starts with
// "/", is "..", or starts with "../".
bool is_unsafe(std::string_view cleaned);

// What Windows adds to the unsafe names, for the executable that writes
// there (the Linux ones never apply it): an element that Windows reads as
// something else than a plain name in its directory. That is a backslash
// (a separator there), a colon (a drive, or an alternate data stream), the
// characters Windows forbids in names (< > " | ? * and bytes 1 to 31), a
// device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and their superscript-
// digit forms, CONIN$, CONOUT$) in any letter case, with or without an
// extension, an element ending in a dot or a space (Windows drops those),
// or a name that is not UTF-8 (Windows names are UTF-16).
bool is_unsafe_on_windows(std::string_view cleaned);

// Whether one element names a device to Windows (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9 and their superscript-digit forms, CONIN$, CONOUT$), in
// any letter case, with or without an extension and the spaces before it.
bool is_windows_device_name(std::string_view element);

// The target path: the cleaned name itself for an empty destination, else
// destination + "/" + name cleaned once more.
std::string join(std::string_view destination, std::string_view cleaned);

// Where `path` ends, then where each of its ancestors ends, deepest first:
// "a/b/c" gives 5, 3, 1 ("a/b/c", "a/b", "a"); "/a" gives 2.
std::vector<size_t> ancestor_ends(std::string_view path);

// The target path without its last element, cleaned; "." for a single element.
std::string parent(std::string_view path);

}  // namespace fenu
