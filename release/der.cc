/*
 * Reads DER strictly, refusing encodings that are longer than needed as well as malformed ones. A
 * DerReader walks one level of elements: next() checks a header, hands out the element and moves
 * past it, and expect() and optional() add a condition on the tag. To go into a constructed
 * element, a caller starts another reader on its contents. The value functions then check and
 * convert an element's contents. The reader's offset advances with its remaining bytes, and
 * elements carry it along so that errors can name the byte where the trouble is.
 */
#include "release/der.h"

#include <algorithm>
#include <cstdio>

namespace fenu::release {
namespace {

// Builds the common form of error, "what at byte N: why". Functions that return some other Result
// pass it through error_of to change its type.
Result<> bad(std::string_view what, size_t offset, std::string_view why) {
  return fail(std::string(what) + " " + at_byte(offset) + ": " + std::string(why));
}

// The mask keeps the value to two digits, so "0xff" and its NUL fit the buffer.
std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value & 0xff);
  return text;
}

// True for empty text, so callers check lengths themselves.
bool digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Does no checking: callers must have passed the text through digits() and keep it short enough
// for an int. The longest here is a four-digit year.
int number(std::string_view text) {
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

// Seconds since 1970 of a date and time in UTC, the fields already read as
// numbers; nothing if a field is out of its range.
std::optional<std::time_t> seconds(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  // February gains a day in leap years: 2000-02-29 passes, 1900-02-29 does not. The month was
  // checked above, so the index is within the table.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  // Days from 1970-01-01 to the date, by the civil calendar.
  const int y = year - (month <= 2 ? 1 : 0);
  // An era is 400 years, which is 146097 days. The adjustment by 399 makes division round down for
  // negative years, where C++ would round toward zero.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int of_era = y - era * 400;
  // Counts days in a year that starts on 1 March, so that a leap day comes last and shifts no
  // other month. 1 March gives 0 and 1 January gives 306.
  const int of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int of_era_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  // 719468 is the count for 1970-01-01 itself: y is 1969, era 4, of_era 369, of_era_days 135080,
  // and 4 * 146097 + 135080 = 719468, leaving 0.
  const long long days = era * 146097LL + of_era_days - 719468;
  return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

}  // namespace

std::string tag_name(uint8_t tag) {
  switch (tag) {
    case der::kBoolean:
      return "a BOOLEAN";
    case der::kInteger:
      return "an INTEGER";
    case der::kBitString:
      return "a BIT STRING";
    case der::kOctetString:
      return "an OCTET STRING";
    case der::kNull:
      return "a NULL";
    case der::kOid:
      return "an OBJECT IDENTIFIER";
    case der::kUtcTime:
      return "a UTCTime";
    case der::kGeneralizedTime:
      return "a GeneralizedTime";
    case der::kSequence:
      return "a SEQUENCE";
    case der::kSet:
      return "a SET";
    default:
      break;
  }
  // The top two bits 10 mark a context-specific tag and 0x20 a constructed one: 0xa0 reads "[0]"
  // and 0x80 reads "[0] (primitive)".
  if ((tag & 0xc0) == 0x80) {
    return "[" + std::to_string(tag & 0x1f) + "]" + ((tag & 0x20) ? "" : " (primitive)");
  }
  return "tag " + hex(tag);
}

std::string at_byte(size_t offset) { return "at byte " + std::to_string(offset); }

// Reads one element at the current position. A refusal returns before rest_ and offset_ change, so
// the reader stays where it was and the error gives the element's first byte.
Result<DerElement> DerReader::next(std::string_view what) {
  const auto refuse = [&](std::string_view why) -> Result<DerElement> {
    return error_of(bad(what, offset_, why));
  };
  if (rest_.empty()) return refuse("missing: nothing is left of what holds it");
  if (rest_.size() < 2) return refuse("cut short: 1 byte is left of what holds it");
  const uint8_t tag = rest_[0];
  // All five low bits set announce that the tag number continues in further bytes.
  if ((tag & 0x1f) == 0x1f) return refuse("a tag of more than one byte, which nothing here has");
  size_t length = rest_[1];
  size_t header = 2;
  if (length == 0x80) return refuse("an indefinite length, which DER has not");
  if (length > 0x80) {
    // In the long form the low seven bits count the length bytes that follow: 82 01 00 means two
    // bytes, a length of 256, and a header of 4. The limit of four keeps the value within 32 bits.
    const size_t bytes = length & 0x7f;
    if (bytes > 4) return refuse("a length of " + std::to_string(bytes) + " bytes");
    if (rest_.size() < 2 + bytes) return refuse("a length cut short");
    if (rest_[2] == 0) return refuse("a length in more bytes than it takes");
    length = 0;
    for (size_t i = 0; i < bytes; i++) length = (length << 8) | rest_[2 + i];
    // Lengths below 128 must use the short form, so 81 7f is refused where 7f alone would do.
    if (length < 0x80) return refuse("a length in more bytes than it takes");
    header += bytes;
  }
  // Compared by subtraction so that a huge length cannot wrap around in a sum. The subtraction
  // itself cannot go below zero, because the header is already known to fit.
  if (length > rest_.size() - header) {
    return refuse("a length of " + std::to_string(length) + " bytes, where what holds it has " +
                  std::to_string(rest_.size() - header) + " left");
  }
  // The two spans are the contents without the header and the element as encoded, header included,
  // which is what a digest or signature over the element needs.
  DerElement element{tag, rest_.subspan(header, length), rest_.first(header + length), offset_};
  rest_ = rest_.subspan(header + length);
  offset_ += header + length;
  return element;
}

Result<> require_tag(const DerElement& element, uint8_t tag, std::string_view what) {
  if (element.tag == tag) return {};
  return bad(what, element.offset, tag_name(element.tag) + " where " + tag_name(tag) + " must be");
}

// The element is consumed before its tag is checked, so after a wrong tag the reader already
// stands past it. Use optional() where the element may be absent.
Result<DerElement> DerReader::expect(uint8_t tag, std::string_view what) {
  auto element = next(what);
  if (!element) return element;
  if (auto r = require_tag(*element, tag, what); !r) return error_of(r);
  return element;
}

Result<std::optional<DerElement>> DerReader::optional(uint8_t tag, std::string_view what) {
  // Peeks at the tag without consuming anything, so an absent element leaves the reader ready for
  // the next field. An element with the right tag but a bad length is still an error, not an
  // absence.
  if (rest_.empty() || rest_[0] != tag) return std::optional<DerElement>{};
  auto element = next(what);
  if (!element) return error_of(element);
  return std::optional<DerElement>(*element);
}

// Callers use this after the last field they know, so that extra data is refused instead of
// ignored.
Result<> DerReader::end(std::string_view what) const {
  if (rest_.empty()) return {};
  return fail(std::to_string(rest_.size()) + (rest_.size() == 1 ? " byte" : " bytes") +
              " after the end of " + std::string(what) + ", " + at_byte(offset_) +
              (rest_.size() >= 2 ? " (" + tag_name(rest_[0]) + ")" : ""));
}

// The offset is where these bytes start in the larger input, so that errors inside a nested value
// still count from the outer beginning.
Result<DerElement> der_whole(std::span<const unsigned char> bytes, size_t offset,
                             std::string_view what) {
  DerReader reader(bytes, offset);
  auto element = reader.next(what);
  if (!element) return element;
  if (auto r = reader.end(what); !r) return error_of(r);
  return element;
}

// Turns base-128 arcs into dotted text. Each byte gives seven bits, and a set top bit means the
// arc goes on: 86 48 is 6 * 128 + 72 = 840.
Result<std::string> oid_text(const DerElement& oid, std::string_view what) {
  const auto refuse = [&](std::string_view why) -> Result<std::string> {
    return error_of(bad(what, oid.offset, why));
  };
  if (oid.contents.empty()) return refuse("an object identifier of no arcs");
  std::string text;
  uint64_t value = 0;
  bool first = true;
  bool arc_start = true;
  for (const unsigned char byte : oid.contents) {
    // A leading 0x80 adds only zero bits, so allowing it would give one identifier several
    // encodings.
    if (arc_start && byte == 0x80) return refuse("an object identifier arc padded with 0x80");
    // Checked before the shift: if any of the top seven bits is in use, moving left by 7 would
    // lose it.
    if (value >> 57) return refuse("an object identifier arc past 64 bits");
    value = (value << 7) | (byte & 0x7f);
    arc_start = !(byte & 0x80);
    if (byte & 0x80) continue;
    if (first) {
      // The first value packs two arcs as 40 * first + second, and the first is at most 2. So 0x2a
      // (42) gives "1.2", while 0x55 (85) gives "2.5", since only under 2 may the second arc reach
      // 40.
      const uint64_t head = value < 80 ? value / 40 : 2;
      text = std::to_string(head) + "." + std::to_string(value - 40 * head);
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
  }
  if (!arc_start) return refuse("an object identifier whose last arc is not finished");
  return text;
}

Result<std::string> read_oid(DerReader& reader, std::string_view what) {
  auto element = reader.expect(der::kOid, what);
  if (!element) return error_of(element);
  return oid_text(*element, what);
}

// Returns the two's complement bytes as they stand, at least one of them, so integers of any size,
// such as serial numbers, can be compared without conversion.
Result<std::span<const unsigned char>> read_integer(DerReader& reader, std::string_view what) {
  auto element = reader.expect(der::kInteger, what);
  if (!element) return error_of(element);
  const auto c = element->contents;
  if (c.empty()) return error_of(bad(what, element->offset, "an empty INTEGER"));
  // A leading 00 or ff is allowed only where it sets the sign: 00 80 is 128 and needs its zero,
  // but 00 7f must be written 7f.
  if (c.size() > 1 && ((c[0] == 0x00 && !(c[1] & 0x80)) || (c[0] == 0xff && (c[1] & 0x80))))
    return error_of(bad(what, element->offset, "an INTEGER in more bytes than it takes"));
  return c;
}

Result<uint32_t> read_small_integer(DerReader& reader, std::string_view what) {
  // Noted before reading, because read_integer returns only the contents and the error should
  // point at the element's start.
  const size_t at = reader.offset();
  auto contents = read_integer(reader, what);
  if (!contents) return error_of(contents);
  // Refuses negative numbers and those above 2147483647. Indexing the first byte relies on
  // read_integer having refused empty contents.
  if (contents->size() > 4 || ((*contents)[0] & 0x80))
    return error_of(bad(what, at, "a number out of range"));
  uint32_t value = 0;
  for (const unsigned char byte : *contents) value = (value << 8) | byte;
  return value;
}

Result<bool> boolean_value(const DerElement& element, std::string_view what) {
  // DER has one encoding for true, 0xff; other nonzero bytes, which BER would accept, are refused.
  if (element.tag != der::kBoolean || element.contents.size() != 1 ||
      (element.contents[0] != 0 && element.contents[0] != 0xff))
    return error_of(bad(what, element.offset, "not a BOOLEAN of 0x00 or 0xff"));
  return element.contents[0] == 0xff;
}

Result<> null_value(const DerElement& element, std::string_view what) {
  if (element.tag != der::kNull || !element.contents.empty())
    return bad(what, element.offset, "not an empty NULL");
  return {};
}

Result<> bit_string_value(const DerElement& element, std::string_view what) {
  const auto c = element.contents;
  // The first byte tells how many low bits of the last byte are unused, from 0 to 7. With no bytes
  // after it, it must be 0.
  if (element.tag != der::kBitString || c.empty() || c[0] > 7 || (c.size() == 1 && c[0] != 0))
    return bad(what, element.offset, "not a BIT STRING");
  // With 4 unused bits the mask is 0x0f, so a last byte of f0 passes and f8 does not.
  if (c.size() > 1 && (c.back() & ((1u << c[0]) - 1)) != 0)
    return bad(what, element.offset, "a BIT STRING whose unused bits are not zero");
  return {};
}

Result<std::time_t> generalized_time(const DerElement& element, std::string_view what) {
  const std::string_view text(reinterpret_cast<const char*>(element.contents.data()),
                              element.contents.size());
  const auto refuse = [&]() -> Result<std::time_t> {
    return error_of(bad(what, element.offset, "not a time of the form YYYYMMDDHHMMSS[.fff]Z"));
  };
  if (element.tag != der::kGeneralizedTime || text.size() < 15 || text.back() != 'Z' ||
      !digits(text.substr(0, 14)))
    return refuse();
  // What lies between the seconds and the Z: empty for 15 characters, ".5" for 20240102030405.5Z.
  const std::string_view fraction = text.substr(14, text.size() - 15);
  // DER forbids trailing zeros, so ".50" and ".0" are refused. A valid fraction is then dropped,
  // which rounds the time down to the whole second.
  if (!fraction.empty() && (fraction.size() < 2 || fraction[0] != '.' ||
                            !digits(fraction.substr(1)) || fraction.back() == '0'))
    return refuse();
  auto time =
      seconds(number(text.substr(0, 4)), number(text.substr(4, 2)), number(text.substr(6, 2)),
              number(text.substr(8, 2)), number(text.substr(10, 2)), number(text.substr(12, 2)));
  if (!time) return refuse();
  return *time;
}

Result<std::time_t> utc_time(const DerElement& element, std::string_view what) {
  const std::string_view text(reinterpret_cast<const char*>(element.contents.data()),
                              element.contents.size());
  if (element.tag != der::kUtcTime || text.size() != 13 || text.back() != 'Z' ||
      !digits(text.substr(0, 12)))
    return error_of(bad(what, element.offset, "not a time of the form YYMMDDHHMMSSZ"));
  const int yy = number(text.substr(0, 2));
  auto time =
      seconds(yy < 50 ? 2000 + yy : 1900 + yy, number(text.substr(2, 2)), number(text.substr(4, 2)),
              number(text.substr(6, 2)), number(text.substr(8, 2)), number(text.substr(10, 2)));
  if (!time) return error_of(bad(what, element.offset, "not a time that exists"));
  return *time;
}

}  // namespace fenu::release
