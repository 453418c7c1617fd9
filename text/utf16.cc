#include "text/utf16.h"

#include "text/utf8.h"

namespace fenu::text {
namespace {

// One code point from the front of `s`, or U+FFFD for a byte that does not
// start a valid sequence (three-byte surrogate forms are taken back, as
// to_utf8 writes them); `length` is how many bytes it took.
char32_t decode(std::string_view s, size_t& length) {
  char32_t c;
  length = decode_utf8(s, c, /*surrogates=*/true);
  if (length != 0) return c;
  length = 1;
  return 0xfffd;
}

}  // namespace

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    size_t length;
    const char32_t c = decode(utf8, length);
    utf8.remove_prefix(length);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
    }
  }
  return out;
}

std::string to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); i++) {
    char32_t c = utf16[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < utf16.size() && utf16[i + 1] >= 0xdc00 &&
        utf16[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (utf16[i + 1] - 0xdc00);
      i++;
    }
    append_utf8(out, c);
  }
  return out;
}

size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  while (!utf8.empty()) {
    size_t length;
    units += decode(utf8, length) < 0x10000 ? 1 : 2;
    utf8.remove_prefix(length);
  }
  return units;
}

}  // namespace fenu::text
