// A deflate block's header (RFC 1951, 3.2.3 to 3.2.7), read and judged as
// zlib reads and judges it, in zlib's words: so that an inflater that is
// laxer with headers (ISA-L decodes through incomplete Huffman codes, which
// zlib refuses) can be held to zlib's rules, and every executable reads a
// payload alike whichever inflater it has. Plain C++, tested everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "error.h"

namespace fenu::deflate {

// The bits of a deflate stream from some point on, least significant
// first: `count` bits already taken from the input into `word` (an
// inflater's bit buffer), then the bytes of `first` and of `second`. The
// stream's byte boundaries fall where `count`'s do: after count % 8 bits.
class Bits {
 public:
  Bits(uint64_t word, unsigned count, std::span<const unsigned char> first,
       std::span<const unsigned char> second = {})
      : word_(count >= 64 ? word : word & ((uint64_t{1} << count) - 1)),
        have_(count > 64 ? 64 : count),
        first_(first),
        second_(second) {}

  // The next `n` bits (at most 16), the first in the lowest; false where
  // the stream ends before them.
  bool take(unsigned n, uint32_t& value) {
    if (!fill(n)) return false;
    value = static_cast<uint32_t>(word_ & ((uint64_t{1} << n) - 1));
    drop(n);
    return true;
  }
  // Up to the next `n` bits (at most 16), without taking them: as many as
  // there are, those past the stream's end read as 0; how many in `have`.
  uint32_t peek(unsigned n, unsigned& have) {
    fill(n);
    have = have_;
    return static_cast<uint32_t>(word_ & ((uint64_t{1} << n) - 1));
  }
  void drop(unsigned n) {
    word_ = n >= 64 ? 0 : word_ >> n;
    have_ -= n;
    position_ += n;
  }
  // Drops what is left of the byte: the next bits start at a boundary.
  void align() { drop(have_ % 8); }
  // Skips `n` bytes from a byte boundary; false where the stream ends first.
  bool skip(uint64_t n);
  // How many bits were taken, dropped or skipped.
  uint64_t position() const { return position_; }

 private:
  bool fill(unsigned n) {
    while (have_ < n) {
      std::span<const unsigned char>& from = first_.empty() ? second_ : first_;
      if (from.empty()) return false;
      word_ |= uint64_t{from[0]} << have_;
      have_ += 8;
      from = from.subspan(1);
    }
    return true;
  }

  uint64_t word_;
  unsigned have_;
  std::span<const unsigned char> first_, second_;
  uint64_t position_ = 0;
};

struct Header {
  enum class Type { kStored, kFixed, kDynamic };
  bool last = false;  // BFINAL
  Type type = Type::kStored;
  uint16_t stored_length = 0;  // LEN of a stored block, whose bytes follow
};

// Reads one block's header from `bits`, leaving them after it: a stored
// block's length, a dynamic block's code lengths, checked as zlib checks
// them (an error in zlib's words, "gzip: invalid distances set"); nothing
// where the stream ends within the header.
Result<std::optional<Header>> read_header(Bits& bits);

}  // namespace fenu::deflate
