// DER, as PKCS#7 signatures and RFC 3161 time stamps are written: one
// element at a time, tag, length and contents, never more than the bytes
// given. Only what the signature check reads: definite lengths, one-byte
// tags.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace fenu::release {

namespace der {
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kContext0 = 0xa0;  // [0], constructed
constexpr uint8_t kContext1 = 0xa1;  // [1], constructed
}  // namespace der

struct DerElement {
  uint8_t tag;
  std::span<const unsigned char> contents;
  std::span<const unsigned char> whole;  // tag and length included
};

class DerReader {
 public:
  explicit DerReader(std::span<const unsigned char> bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }
  // The next element; `what` names it in the error.
  Result<DerElement> next(std::string_view what);
  // The next element's contents, which must have `tag`.
  Result<std::span<const unsigned char>> expect(uint8_t tag, std::string_view what);
  // The next element if it has `tag`: its contents; else nothing is read.
  bool optional(uint8_t tag, std::span<const unsigned char>& contents);

 private:
  std::span<const unsigned char> rest_;
};

// An object identifier's contents as dotted numbers: "1.2.840.113549.1.7.2".
std::string oid_text(std::span<const unsigned char> contents);

}  // namespace fenu::release
