/*
 * Writes DEFLATE streams bit by bit, with enough freedom to make malformed ones, and wraps them as
 * gzip members. A block opened by fixed, dynamic or dynamic_ops leaves its code tables in the
 * writer, and literals, match and end_of_block encode with them, so a block must be opened before
 * these are called. A stored block is complete in one call and leaves the tables alone. Bits
 * gather in pending_ and move to out_ as whole bytes.
 */
#include "testutil/deflate_blocks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace fenu::testing {
namespace {

// Canonical codes for `lengths` (RFC 1951, 3.2.2); those of an incomplete
// set are what they would be in a complete one.
std::vector<uint32_t> canonical(const std::vector<uint8_t>& lengths) {
  // Lengths must be below 16. For lengths {2, 1, 3, 3} the first codes are 0 for length 1, 2 for
  // length 2 and 6 for length 3, so the symbols get 10, 0, 110 and 111 in binary.
  std::array<uint32_t, 16> count{}, next{};
  for (const uint8_t length : lengths) count[length]++;
  // Symbols without a code must not count, or they would shift the first code of every length.
  count[0] = 0;
  for (unsigned length = 1; length < 16; length++)
    next[length] = (next[length - 1] + count[length - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t symbol = 0; symbol < lengths.size(); symbol++) {
    if (lengths[symbol] != 0) codes[symbol] = next[lengths[symbol]]++;
  }
  return codes;
}

constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// RFC 1951, 3.2.5: length and distance codes, their bases and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

}  // namespace

// The first bits written land lowest in the byte. The value must fit in `count` bits, as higher
// ones would spill into what is written next. Fewer than 8 bits stay pending between calls:
// bits(1, 1).bits(2, 2) leaves 3 of them, with the value 5.
DeflateWriter& DeflateWriter::bits(uint32_t value, unsigned count) {
  pending_ |= uint64_t{value} << pending_bits_;
  pending_bits_ += count;
  while (pending_bits_ >= 8) {
    out_.push_back(static_cast<char>(pending_ & 0xff));
    pending_ >>= 8;
    pending_bits_ -= 8;
  }
  return *this;
}

void DeflateWriter::code(unsigned symbol, const std::vector<uint8_t>& lengths,
                         const std::vector<uint32_t>& codes) {
  if (symbol >= lengths.size() || lengths[symbol] == 0)
    throw std::logic_error("a symbol without a code: " + std::to_string(symbol));
  // Huffman codes go most significant bit first.
  for (unsigned bit = lengths[symbol]; bit-- > 0;) bits((codes[symbol] >> bit) & 1, 1);
}

DeflateWriter& DeflateWriter::stored(std::string_view data, bool last) {
  bits(last ? 1 : 0, 1).bits(0, 2);
  // The length field starts on a byte boundary. After it and its complement nothing is pending, so
  // the data can be appended directly. The data must be at most 65535 bytes, to fit 16 bits.
  if (pending_bits_ > 0) bits(0, 8 - pending_bits_);
  bits(static_cast<uint32_t>(data.size()), 16)
      .bits(static_cast<uint32_t>(~data.size() & 0xffff), 16);
  out_.append(data);
  return *this;
}

DeflateWriter& DeflateWriter::fixed(bool last) {
  bits(last ? 1 : 0, 1).bits(1, 2);
  // All 288 symbols are needed, although the last two never occur in data: they count among the
  // 8-bit codes, and so the 9-bit codes start at (48 + 152) * 2 = 400. With 286 symbols they would
  // start at 396.
  lit_lengths_.assign(288, 8);
  std::fill(lit_lengths_.begin() + 144, lit_lengths_.begin() + 256, 9);
  std::fill(lit_lengths_.begin() + 256, lit_lengths_.begin() + 280, 7);
  dist_lengths_.assign(30, 5);
  lit_codes_ = canonical(lit_lengths_);
  dist_codes_ = canonical(dist_lengths_);
  return *this;
}

DeflateWriter& DeflateWriter::dynamic_ops(unsigned lit_codes, unsigned dist_codes,
                                          const std::vector<Op>& ops, bool last) {
  bits(last ? 1 : 0, 1).bits(2, 2);
  bits(lit_codes - 257, 5).bits(dist_codes - 1, 5).bits(19 - 4, 4);
  // The code-length code: 16, 17 and 18 in two bits, 0 to 15 in six (complete).
  std::vector<uint8_t> cl_lengths(19, 6);
  // Complete, since 3/4 + 16/64 = 1; any sequence of ops can therefore be written.
  cl_lengths[16] = cl_lengths[17] = cl_lengths[18] = 2;
  for (const uint8_t symbol : kOrder) bits(cl_lengths[symbol], 3);
  const std::vector<uint32_t> cl_codes = canonical(cl_lengths);
  std::vector<uint8_t> lengths;
  for (const Op& op : ops) {
    code(op.symbol, cl_lengths, cl_codes);
    if (op.symbol < 16) {
      lengths.push_back(static_cast<uint8_t>(op.symbol));
      continue;
    }
    static constexpr unsigned kExtra[3] = {2, 3, 7}, kBase[3] = {3, 3, 11};
    bits(op.extra, kExtra[op.symbol - 16]);
    // A 16 with no length before it is still written to the stream, while the writer's own table
    // takes zeros.
    const uint8_t repeated = op.symbol == 16 && !lengths.empty() ? lengths.back() : 0;
    lengths.insert(lengths.end(), kBase[op.symbol - 16] + op.extra, repeated);
  }
  // Too few ops are filled up with zeros, so the two ranges below stay in bounds. Lengths beyond
  // both tables stay in the stream but are not used here.
  lengths.resize(std::max<size_t>(lengths.size(), lit_codes + dist_codes));
  lit_lengths_.assign(lengths.begin(), lengths.begin() + lit_codes);
  dist_lengths_.assign(lengths.begin() + lit_codes, lengths.begin() + lit_codes + dist_codes);
  lit_codes_ = canonical(lit_lengths_);
  dist_codes_ = canonical(dist_lengths_);
  return *this;
}

DeflateWriter& DeflateWriter::dynamic(const std::vector<uint8_t>& lit_lengths,
                                      const std::vector<uint8_t>& dist_lengths, bool last) {
  std::vector<Op> ops;
  // One op per length, without runs. A length must be at most 15, since 16 and up would be taken
  // as repeats.
  for (const uint8_t length : lit_lengths) ops.push_back({length});
  for (const uint8_t length : dist_lengths) ops.push_back({length});
  return dynamic_ops(static_cast<unsigned>(lit_lengths.size()),
                     static_cast<unsigned>(dist_lengths.size()), ops, last);
}

DeflateWriter& DeflateWriter::literals(std::string_view text) {
  // Through unsigned char, as a negative char would become a huge symbol.
  for (const char c : text) code(static_cast<unsigned char>(c), lit_lengths_, lit_codes_);
  return *this;
}

DeflateWriter& DeflateWriter::match(unsigned length, unsigned distance) {
  // The search takes the last base that is not above the value. Length 20 is symbol 269 (base 19)
  // and 1 in 2 extra bits; distance 100 is code 13 (base 97) and 3 in 5 bits. Length must be at
  // least 3 and distance at least 1, or the search runs off the table's start.
  unsigned l = 28;
  while (kLengthBase[l] > length) l--;
  code(257 + l, lit_lengths_, lit_codes_);
  bits(length - kLengthBase[l], kLengthExtra[l]);
  unsigned d = 29;
  while (kDistBase[d] > distance) d--;
  code(d, dist_lengths_, dist_codes_);
  bits(distance - kDistBase[d], kDistExtra[d]);
  return *this;
}

DeflateWriter& DeflateWriter::end_of_block() {
  code(256, lit_lengths_, lit_codes_);
  return *this;
}

std::string DeflateWriter::bytes() const {
  // Works on a copy, so writing can go on afterwards; the last byte's unused bits are zero.
  std::string out = out_;
  if (pending_bits_ > 0) out.push_back(static_cast<char>(pending_ & 0xff));
  return out;
}

std::string gzip_member(std::string_view deflate, std::string_view text) {
  // The length is given because the header contains zero bytes, which would end a plain C string.
  std::string member("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  member.append(deflate);
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  const auto size = static_cast<uint32_t>(text.size());
  // The checksum and size come from `text`, low byte first, and not from `deflate`, so a text that
  // differs from the stream's makes a member with a wrong trailer.
  for (const uint32_t word : {crc, size}) {
    for (unsigned i = 0; i < 4; i++) member.push_back(static_cast<char>(word >> (8 * i)));
  }
  return member;
}

}  // namespace fenu::testing
