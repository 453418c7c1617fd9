/*
 * Turns arbitrary bytes into quoted printable text, one code point at a time, or one byte where
 * decoding fails. Each round removes at least one byte from the front of the name, so the loop
 * ends.
 */
#include "extract/quote.h"

#include <cstdint>

#include "text/unicode.h"
#include "text/utf8.h"

namespace fenu {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly `digits` digits, highest first, with leading zeros: 0x1b with 2 gives shifts 4
// and 0, so "1b". Higher bits would be dropped, so callers pick a width that holds the value.
void append_hex(std::string& out, uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 0xf]);
}

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
  }
  if (c < ' ' || c == 0x7f) {
    out += "\\x";
    append_hex(out, c, 2);
  } else if (c < 0x10000) {
    out += "\\u";
    append_hex(out, c, 4);
  } else {
    out += "\\U";
    append_hex(out, c, 8);
  }
}

}  // namespace

std::string quote(std::string_view name) {
  std::string out = "\"";
  while (!name.empty()) {
    char32_t c;
    const size_t length = text::decode_utf8(name, c);
    // Only one byte is given up before decoding is tried again, so "\xe2\x82x" yields two escapes
    // and then a plain x.
    if (length == 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(name[0]), 2);
      name.remove_prefix(1);
      continue;
    }
    // Tested before is_printable(), which would let both through bare and make the closing quote
    // ambiguous.
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (text::is_printable(c)) {
      out.append(name.substr(0, length));
    } else {
      append_escaped(out, c);
    }
    name.remove_prefix(length);
  }
  out.push_back('"');
  return out;
}

}  // namespace fenu
