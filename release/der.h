// DER, as PKCS#7 signatures and RFC 3161 time stamps are written, read
// strictly: one element at a time, tag, length and contents, never more
// than the bytes given; one-byte tags; definite lengths in as few bytes as
// they take; and, where the reader is asked for one, an integer, object
// identifier, boolean or time in its one DER form. Every error names the
// element it is about and the byte of the file it starts at.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace fenu::release {

namespace der {
constexpr uint8_t kBoolean = 0x01;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kNull = 0x05;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kUtcTime = 0x17;
constexpr uint8_t kGeneralizedTime = 0x18;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
// [n], constructed (EXPLICIT, or IMPLICIT over a SEQUENCE or SET)
constexpr uint8_t context(unsigned n) { return static_cast<uint8_t>(0xa0 | n); }
// [n], primitive (IMPLICIT over a primitive type)
constexpr uint8_t context_primitive(unsigned n) { return static_cast<uint8_t>(0x80 | n); }
}  // namespace der

// The error of a failed result, as one of another type.
template <class T>
std::unexpected<Error> error_of(const Result<T>& result) {
  return std::unexpected(result.error());
}

// A tag as messages name it: "a SEQUENCE", "[0]", "tag 0x42".
std::string tag_name(uint8_t tag);

struct DerElement {
  uint8_t tag;
  std::span<const unsigned char> contents;
  std::span<const unsigned char> whole;  // tag and length included
  size_t offset;                         // of its tag, in the file read
  size_t contents_offset() const { return offset + whole.size() - contents.size(); }
};

// "at byte N", where messages say where something is.
std::string at_byte(size_t offset);

class DerReader {
 public:
  // `bytes` start at `offset` in the file they are read from.
  DerReader(std::span<const unsigned char> bytes, size_t offset) : rest_(bytes), offset_(offset) {}
  // The contents of `element`.
  explicit DerReader(const DerElement& element)
      : rest_(element.contents), offset_(element.contents_offset()) {}

  bool empty() const { return rest_.empty(); }
  size_t offset() const { return offset_; }
  // The next element; `what` names it in the error.
  Result<DerElement> next(std::string_view what);
  // The next element, which must have `tag`.
  Result<DerElement> expect(uint8_t tag, std::string_view what);
  // The next element if there is one and it has `tag`; else nothing, and
  // nothing is read. A malformed element is an error either way.
  Result<std::optional<DerElement>> optional(uint8_t tag, std::string_view what);
  // That nothing is left: `what` names what holds it.
  Result<> end(std::string_view what) const;

 private:
  std::span<const unsigned char> rest_;
  size_t offset_;
};

// That `element` has `tag`.
Result<> require_tag(const DerElement& element, uint8_t tag, std::string_view what);

// A whole DER element: `bytes` must be one element and nothing more.
Result<DerElement> der_whole(std::span<const unsigned char> bytes, size_t offset,
                             std::string_view what);

// An object identifier's value as dotted numbers ("1.2.840.113549.1.7.2"):
// refused unless every arc is finished and in as few bytes as it takes.
Result<std::string> oid_text(const DerElement& oid, std::string_view what);
// The element, which must have the tag, as an object identifier.
Result<std::string> read_oid(DerReader& reader, std::string_view what);
// An INTEGER in its one DER form (no leading byte that only repeats the
// sign), its contents; `small_integer` one of 0 to 2^31 - 1 as its value.
Result<std::span<const unsigned char>> read_integer(DerReader& reader, std::string_view what);
Result<uint32_t> read_small_integer(DerReader& reader, std::string_view what);
// A BOOLEAN: one byte, 0x00 or 0xff.
Result<bool> boolean_value(const DerElement& element, std::string_view what);
// A NULL: no contents.
Result<> null_value(const DerElement& element, std::string_view what);
// A BIT STRING whose unused bits are zero, as DER has it.
Result<> bit_string_value(const DerElement& element, std::string_view what);
// A GeneralizedTime as DER has it (YYYYMMDDHHMMSS, a fraction without a
// trailing zero, Z), as seconds since 1970; a UTCTime (YYMMDDHHMMSSZ).
Result<std::time_t> generalized_time(const DerElement& element, std::string_view what);
Result<std::time_t> utc_time(const DerElement& element, std::string_view what);

}  // namespace fenu::release
