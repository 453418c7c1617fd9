// UTF-8: one sequence decoded, a string checked, a code point encoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fenu::text {

// Decodes one UTF-8 sequence at the start of non-empty `s`: returns its
// length and sets `c`, or returns 0 when the first byte does not start a
// valid sequence (overlong forms and values past U+10FFFF are invalid, and
// surrogates unless `surrogates`, for the WTF-8 that Windows names need).
size_t decode_utf8(std::string_view s, char32_t& c, bool surrogates = false);

// Whether `s` is well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_utf8(std::string_view s);

// Appends `c` (up to U+10FFFF; a surrogate in its three-byte form) as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace fenu::text
