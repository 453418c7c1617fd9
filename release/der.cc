/*
 * Walks DER bytes by moving a view forward; contents are never copied, so the bytes must outlive
 * the elements taken from them. next() does the bounds checks and moves the position only on
 * success, and expect() and optional() both read through it. An element with the wrong tag is
 * therefore already consumed when expect() fails.
 */
#include "release/der.h"

namespace fenu::release {

Result<DerElement> DerReader::next(std::string_view what) {
  const auto bad = [&](std::string_view why) {
    return fail(std::string(what) + ": " + std::string(why));
  };
  if (rest_.size() < 2) return bad("missing");
  const uint8_t tag = rest_[0];
  if ((tag & 0x1f) == 0x1f) return bad("a tag of more than one byte");
  size_t length = rest_[1];
  size_t header = 2;
  if (length == 0x80) return bad("an indefinite length, which DER has not");
  if (length > 0x80) {
    // The low seven bits count the length bytes that follow, big-endian: 82 01 00 gives a length
    // of 256 and a header of 4.
    const size_t bytes = length & 0x7f;
    if (bytes > 4 || rest_.size() < 2 + bytes) return bad("a length that does not fit");
    length = 0;
    for (size_t i = 0; i < bytes; i++) length = (length << 8) | rest_[2 + i];
    header += bytes;
  }
  // Subtracting cannot wrap, as the header is known to fit; header + length could where size_t has
  // 32 bits.
  if (length > rest_.size() - header) return bad("longer than what holds it");
  DerElement element{tag, rest_.subspan(header, length), rest_.first(header + length)};
  rest_ = rest_.subspan(header + length);
  return element;
}

Result<std::span<const unsigned char>> DerReader::expect(uint8_t tag, std::string_view what) {
  auto element = next(what);
  if (!element) return std::unexpected(element.error());
  if (element->tag != tag) return fail(std::string(what) + ": not what it must be");
  return element->contents;
}

// A malformed element with the right tag also yields false, and stays unread.
bool DerReader::optional(uint8_t tag, std::span<const unsigned char>& contents) {
  if (rest_.empty() || rest_[0] != tag) return false;
  auto element = next("");
  if (!element) return false;
  contents = element->contents;
  return true;
}

std::string oid_text(std::span<const unsigned char> contents) {
  std::string text;
  uint64_t value = 0;
  bool first = true;
  for (const unsigned char byte : contents) {
    value = (value << 7) | (byte & 0x7f);
    if (byte & 0x80) continue;
    if (first) {
      // The first value packs two numbers as 40 * head + second: 42 gives "1.2". From 80 up the
      // head is 2, whose second number may exceed 39.
      const uint64_t head = value < 80 ? value / 40 : 2;
      text = std::to_string(head) + "." + std::to_string(value - 40 * head);
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
  }
  return text;
}

}  // namespace fenu::release
