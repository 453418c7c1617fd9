// What the Unicode Character Database says of a character, from tables
// generated from it (gen_unicode.py), so that no verdict depends on the C
// library or the system a program runs on.
#pragma once

namespace fenu::text {

// Whether a code point is a letter, mark, number, punctuation, symbol or the ASCII space.
bool is_printable(char32_t c);

// Unicode's simple upper-case mapping of one UTF-16 unit. A surrogate, and
// a unit without a mapping, is its own upper case. Names compared unit by
// unit through this are compared as NTFS compares them: letters beyond the
// Basic Multilingual Plane that differ only in case stay apart.
char16_t upper_case(char16_t unit);

}  // namespace fenu::text
