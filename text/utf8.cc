/*
 * Decoding, checking and encoding work one code point at a time; is_utf8 advances by the lengths
 * decode_utf8 returns and stops at the first 0.
 */
#include "text/utf8.h"

namespace fenu::text {

size_t decode_utf8(std::string_view s, char32_t& c, bool surrogates) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t length;
  char32_t min;
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms of values below 0x80.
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
  // The bytes e0 80 af pass the loop but give 0x2f, below the three-byte minimum 0x800, so they
  // are refused. By then c has been overwritten, so it means nothing after a 0.
  if (c < min || c > 0x10ffff || (!surrogates && c >= 0xd800 && c <= 0xdfff)) return 0;
  return length;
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

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    // U+20AC becomes e2 82 ac: its top 4 bits, then 6, then 6.
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

}  // namespace fenu::text
