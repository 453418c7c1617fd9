// UTF-16, as Windows names and command lines need it, and as names are
// compared where letter case does not count: plain C++, so that it is
// tested on any machine.
#pragma once

#include <string>
#include <string_view>

namespace fenu::text {

// UTF-8 to UTF-16. A byte that does not start a valid sequence becomes
// U+FFFD; the callers refuse such names before they get here.
std::u16string to_utf16(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate (Windows allows them in names and
// arguments) is kept in the three-byte form of its value (WTF-8), so that
// it comes back unchanged through to_utf16.
std::string to_utf8(std::u16string_view utf16);

// How many UTF-16 units to_utf16 makes of `utf8`, without making them: one
// for each sequence, two for one of four bytes (a surrogate pair).
size_t utf16_length(std::string_view utf8);

}  // namespace fenu::text
