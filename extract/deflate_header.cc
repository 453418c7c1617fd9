/*
 * Reads the header of one deflate block from a bit stream and refuses the ones zlib would refuse.
 * A stored block gives its length and a fixed block nothing more, while a dynamic block first
 * sends a small code, then uses it to decode the lengths of its literal/length and distance codes.
 * Those lengths are checked as sets and then dropped: the caller gets the block's type and a
 * stream left just after the header. Malformed input is an error, and a stream that ends too soon
 * an empty optional.
 */
#include "extract/deflate_header.h"

#include <algorithm>
#include <array>

namespace fenu::deflate {

// Whole bytes in the bit buffer go first, since they precede both pieces: with 24 bits buffered,
// skipping 10 bytes drops 3 there and 7 from the pieces. On false, all there was has been
// consumed.
bool Bits::skip(uint64_t n) {
  const unsigned buffered = static_cast<unsigned>(std::min<uint64_t>(n, have_ / 8));
  drop(8 * buffered);
  n -= buffered;
  for (std::span<const unsigned char>* from : {&first_, &second_}) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(n, from->size()));
    *from = from->subspan(step);
    n -= step;
    position_ += 8 * step;
  }
  return n == 0;
}

namespace {

constexpr unsigned kMaxBits = 15;

// What zlib's table builder (inftrees.c) accepts of a set of code lengths:
// neither over-subscribed nor incomplete, but for an empty set and, outside
// the code-length code, a set of one code of one bit.
bool acceptable(std::span<const uint8_t> lengths, bool code_length_code) {
  std::array<unsigned, kMaxBits + 1> count{};
  for (const uint8_t length : lengths) count[length]++;
  unsigned max = kMaxBits;
  while (max > 0 && count[max] == 0) max--;
  if (max == 0) return true;
  // `left` counts the codes still free at each length. Two codes of 2 bits give 2, then 4 - 2 = 2
  // free, which only doubles from there, so the set is incomplete.
  int left = 1;
  for (unsigned length = 1; length <= kMaxBits; length++) {
    left = 2 * left - static_cast<int>(count[length]);
    if (left < 0) return false;
  }
  // With codes left over, a longest length of 1 means a single one-bit code: two would leave 0,
  // and three have returned above.
  return left == 0 || (!code_length_code && max == 1);
}

// The code-length code, canonical (RFC 1951, 3.2.2), decoded by a table of
// its 7-bit codes, read least significant bit first.
class CodeLengthCode {
 public:
  explicit CodeLengthCode(std::span<const uint8_t, 19> lengths) {
    std::array<unsigned, 8> count{}, next{};
    for (const uint8_t length : lengths) count[length]++;
    empty_ = count[0] == lengths.size();
    // The first code of each length: lengths 1, 2, 2 give next[2] = (0 + 1) << 1 = 2, so the codes
    // are 0, 10 and 11.
    for (unsigned length = 2; length < 8; length++)
      next[length] = (next[length - 1] + count[length - 1]) << 1;
    next[1] = 0;
    for (unsigned symbol = 0; symbol < lengths.size(); symbol++) {
      const unsigned length = lengths[symbol];
      if (length == 0) continue;
      unsigned code = next[length]++, reversed = 0;
      for (unsigned bit = 0; bit < length; bit++)
        reversed |= ((code >> bit) & 1) << (length - 1 - bit);
      // Each entry whose low bits are the code gets its symbol, whatever bits follow: 10 reversed
      // is 01, filling entries 1, 5, 9 and so on.
      for (unsigned entry = reversed; entry < kEntries; entry += 1u << length)
        table_[entry] = {static_cast<uint8_t>(symbol), static_cast<uint8_t>(length)};
    }
  }

  // The next symbol; false where the stream ends first. An empty code, which
  // zlib's table builder lets by, reads as zlib's table does: every bit a 0.
  bool decode(Bits& bits, unsigned& symbol) const {
    unsigned have;
    const uint32_t next = bits.peek(7, have);
    const Entry entry = empty_ ? Entry{0, 1} : table_[next];
    // peek pads with zeros past the end, so a match may rest on bits that are not there.
    if (entry.length == 0 || entry.length > have) return false;  // (0: not reached, complete)
    bits.drop(entry.length);
    symbol = entry.symbol;
    return true;
  }

 private:
  static constexpr unsigned kEntries = 1 << 7;
  struct Entry {
    uint8_t symbol = 0, length = 0;
  };
  std::array<Entry, kEntries> table_{};
  bool empty_ = false;
};

Result<std::optional<Header>> read_dynamic(Bits& bits, Header header) {
  uint32_t hlit, hdist, hclen;
  if (!bits.take(5, hlit) || !bits.take(5, hdist) || !bits.take(4, hclen)) return std::nullopt;
  const unsigned lit_codes = 257 + hlit, dist_codes = 1 + hdist, length_codes = 4 + hclen;
  if (lit_codes > 286 || dist_codes > 30) return fail("gzip: too many length or distance symbols");

  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<uint8_t, 19> code_lengths{};
  for (unsigned i = 0; i < length_codes; i++) {
    uint32_t length;
    if (!bits.take(3, length)) return std::nullopt;
    code_lengths[kOrder[i]] = static_cast<uint8_t>(length);
  }
  // Must precede the table: a complete set fills all its entries, without overlap.
  if (!acceptable(code_lengths, true)) return fail("gzip: invalid code lengths set");
  const CodeLengthCode code(code_lengths);

  // One array for both codes, as a repeat may run from the first into the second.
  std::array<uint8_t, 286 + 30> lengths{};
  const unsigned total = lit_codes + dist_codes;
  for (unsigned have = 0; have < total;) {
    unsigned symbol;
    if (!code.decode(bits, symbol)) return std::nullopt;
    if (symbol < 16) {
      lengths[have++] = static_cast<uint8_t>(symbol);
      continue;
    }
    // A repeat: of the last length (16), or of zeros (17, 18).
    static constexpr unsigned kExtra[3] = {2, 3, 7}, kBase[3] = {3, 3, 11};
    uint32_t extra;
    if (!bits.take(kExtra[symbol - 16], extra)) return std::nullopt;
    if (symbol == 16 && have == 0) return fail("gzip: invalid bit length repeat");
    const uint8_t length = symbol == 16 ? lengths[have - 1] : 0;
    // Symbol 18 with extra bits 127 stands for 11 + 127 = 138 zeros.
    const unsigned copies = kBase[symbol - 16] + extra;
    // Checked before the fill, which would otherwise write past the lengths announced.
    if (have + copies > total) return fail("gzip: invalid bit length repeat");
    std::fill_n(lengths.begin() + have, copies, length);
    have += copies;
  }
  if (lengths[256] == 0) return fail("gzip: invalid code -- missing end-of-block");
  const std::span<const uint8_t> all(lengths.data(), total);
  if (!acceptable(all.first(lit_codes), false)) return fail("gzip: invalid literal/lengths set");
  if (!acceptable(all.subspan(lit_codes), false)) return fail("gzip: invalid distances set");
  return header;
}

}  // namespace

// Bits taken before an early end stay taken, so a retry with more input needs the stream as it was
// before the call.
Result<std::optional<Header>> read_header(Bits& bits) {
  uint32_t last, type;
  if (!bits.take(1, last) || !bits.take(2, type)) return std::nullopt;
  Header header;
  header.last = last != 0;
  switch (type) {
    case 0: {
      header.type = Header::Type::kStored;
      bits.align();
      uint32_t length, complement;
      if (!bits.take(16, length) || !bits.take(16, complement)) return std::nullopt;
      // Length 5 must come with 0xfffa, its 16 bits inverted.
      if (length != (~complement & 0xffff)) return fail("gzip: invalid stored block lengths");
      header.stored_length = static_cast<uint16_t>(length);
      return header;
    }
    case 1:
      header.type = Header::Type::kFixed;
      return header;
    case 2:
      header.type = Header::Type::kDynamic;
      return read_dynamic(bits, header);
    default:
      return fail("gzip: invalid block type");
  }
}

}  // namespace fenu::deflate
