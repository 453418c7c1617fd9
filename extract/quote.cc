#include "extract/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace fenu {
namespace {

struct Range {
  uint16_t lo, hi;
};

#include "extract/printable_table.inc"

constexpr char kHex[] = "0123456789abcdef";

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

size_t decode_utf8(std::string_view s, char32_t& c, bool surrogates) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t length;
  char32_t min;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2, min = 0x80, c = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3, min = 0x800, c = b0 & 0x0f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4, min = 0x10000, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; i++) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3f);
  }
  if (c < min || c > 0x10ffff || (!surrogates && c >= 0xd800 && c <= 0xdfff)) return 0;
  return length;
}

bool is_printable(char32_t c) {
  const uint32_t plane = c >> 16;
  if (plane > 16) return false;
  const Range* first = kPrintable + kPlaneStart[plane];
  const Range* last = kPrintable + kPlaneStart[plane + 1];
  const uint32_t low = c & 0xffff;
  const Range* it =
      std::upper_bound(first, last, low, [](uint32_t v, const Range& r) { return v < r.lo; });
  return it != first && low <= std::prev(it)->hi;
}

bool is_utf8(std::string_view s) {
  while (!s.empty()) {
    char32_t c;
    const size_t length = decode_utf8(s, c);
    if (length == 0) return false;
    s.remove_prefix(length);
  }
  return true;
}

std::string quote(std::string_view name) {
  std::string out = "\"";
  while (!name.empty()) {
    char32_t c;
    const size_t length = decode_utf8(name, c);
    if (length == 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(name[0]), 2);
      name.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (is_printable(c)) {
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
