// The quoted form of a member name used in the unsafe-path message.
#pragma once

#include <string>
#include <string_view>

namespace fenu {

// Double quotes around `name`; inside, '"' and '\' get a backslash, control
// characters become \n, \t, ... or \xNN, other non-printable characters \uNNNN
// or \UNNNNNNNN, bytes that are not valid UTF-8 \xNN, and printable
// characters (non-ASCII ones too) stay as they are. Hex digits are lower case.
std::string quote(std::string_view name);

// Whether a code point is a letter, mark, number, punctuation, symbol or the ASCII space.
bool is_printable(char32_t c);

// Decodes one UTF-8 sequence at the start of non-empty `s`: returns its
// length and sets `c`, or returns 0 when the first byte does not start a
// valid sequence (overlong forms and values past U+10FFFF are invalid, and
// surrogates unless `surrogates`, for the WTF-8 that Windows names need).
size_t decode_utf8(std::string_view s, char32_t& c, bool surrogates = false);

// Whether `s` is well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_utf8(std::string_view s);

}  // namespace fenu
