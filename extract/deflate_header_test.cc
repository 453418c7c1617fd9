#include "extract/deflate_header.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testutil/deflate_blocks.h"

namespace fenu::deflate {
namespace {

using testing::DeflateWriter;
using Op = DeflateWriter::Op;

// Literals 0 to 254 in 8 bits, 255 and the end of block in 9: complete.
std::vector<uint8_t> complete_literals() {
  std::vector<uint8_t> lengths(257, 8);
  lengths[255] = lengths[256] = 9;
  return lengths;
}

std::vector<uint8_t> with(std::vector<uint8_t> lengths, size_t symbol, uint8_t length) {
  lengths[symbol] = length;
  return lengths;
}

// What the header reads as: its type (and a stored block's length), or
// the error's message, or "more" where the bits end within it.
std::string outcome(Bits bits) {
  const auto header = read_header(bits);
  if (!header) return header.error().message;
  if (!*header) return "more";
  const std::string last = (*header)->last ? "last " : "";
  switch ((*header)->type) {
    case Header::Type::kStored:
      return last + "stored " + std::to_string((*header)->stored_length);
    case Header::Type::kFixed:
      return last + "fixed";
    case Header::Type::kDynamic:
      return last + "dynamic";
  }
  return "?";
}

std::string outcome(std::string_view bytes) {
  return outcome(Bits(0, 0, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}));
}

// Every header as zlib reads it: the code sets it takes (complete ones, an
// empty distance code, a single one-bit code) and those it refuses, in its
// words; and the other faults of a header.
// A dynamic block's header up to its code-length code, of four lengths
// (for 16, 17, 18 and 0), which follow.
DeflateWriter four_code_lengths() {
  return std::move(DeflateWriter().bits(0, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4));
}

TEST(DeflateHeader, JudgedAsZlibJudgesIt) {
  const std::vector<uint8_t> lit = complete_literals(), dist = {1, 1};
  std::vector<uint8_t> only_end(257, 0);
  only_end[256] = 1;
  const struct {
    const char* what;
    std::string stream;
    const char* want;
  } cases[] = {
      {"fixed", DeflateWriter().fixed(true).bytes(), "last fixed"},
      {"stored", DeflateWriter().stored("abcde").bytes(), "stored 5"},
      {"stored, its lengths apart",
       DeflateWriter().bits(0, 3).bits(0, 5).bits(5, 16).bits(5, 16).bytes(),
       "gzip: invalid stored block lengths"},
      {"type 3", DeflateWriter().bits(1, 1).bits(3, 2).bytes(), "gzip: invalid block type"},
      {"complete codes", DeflateWriter().dynamic(lit, dist).bytes(), "dynamic"},
      {"no distance code at all", DeflateWriter().dynamic(lit, {0}).bytes(), "dynamic"},
      {"one distance code of one bit", DeflateWriter().dynamic(lit, {0, 1}).bytes(), "dynamic"},
      {"only the end of block, in one bit", DeflateWriter().dynamic(only_end, dist).bytes(),
       "dynamic"},
      {"a distance code {0:2, 1:2}", DeflateWriter().dynamic(lit, {2, 2}).bytes(),
       "gzip: invalid distances set"},
      {"one distance code of two bits", DeflateWriter().dynamic(lit, {0, 2}).bytes(),
       "gzip: invalid distances set"},
      {"distance codes over-subscribed", DeflateWriter().dynamic(lit, {1, 1, 1}).bytes(),
       "gzip: invalid distances set"},
      {"an incomplete literal/length code",
       DeflateWriter().dynamic(with(lit, 255, 0), dist).bytes(),
       "gzip: invalid literal/lengths set"},
      {"an over-subscribed literal/length code",
       DeflateWriter().dynamic(with(lit, 255, 8), dist).bytes(),
       "gzip: invalid literal/lengths set"},
      {"no end of block", DeflateWriter().dynamic(with(lit, 256, 0), dist).bytes(),
       "gzip: invalid code -- missing end-of-block"},
      {"287 literal/length codes",
       DeflateWriter().bits(0, 1).bits(2, 2).bits(30, 5).bits(0, 5).bits(15, 4).bytes(),
       "gzip: too many length or distance symbols"},
      {"31 distance codes",
       DeflateWriter().bits(0, 1).bits(2, 2).bits(0, 5).bits(30, 5).bits(15, 4).bytes(),
       "gzip: too many length or distance symbols"},
      // HCLEN 4 (16, 17, 18, 0) with 0 alone coded, in one bit: incomplete.
      {"an incomplete code-length code", four_code_lengths().bits(0, 9).bits(1, 3).bytes(),
       "gzip: invalid code lengths set"},
      {"an over-subscribed code-length code", four_code_lengths().bits(01111, 12).bytes(),
       "gzip: invalid code lengths set"},
      {"a repeat of no length", DeflateWriter().dynamic_ops(257, 1, {{16, 0}}).bytes(),
       "gzip: invalid bit length repeat"},
      {"zeros past the last code",
       DeflateWriter().dynamic_ops(257, 1, {{18, 127}, {18, 127}, {18, 0}}).bytes(),
       "gzip: invalid bit length repeat"},
      // Repeats that run on from the literal/length lengths into the
      // distance ones, as zlib reads them: after 255 zeros, 255 in one bit,
      // repeated for 256, 257 and the first distance code (three one-bit
      // literal/length codes); or 255 and 256 in one bit and three zeros.
      {"a length repeated across into the distance code",
       DeflateWriter().dynamic_ops(258, 2, {{18, 127}, {18, 106}, {1}, {16, 0}, {1}}).bytes(),
       "gzip: invalid literal/lengths set"},
      {"zeros repeated across into the distance code",
       DeflateWriter().dynamic_ops(258, 2, {{18, 127}, {18, 106}, {1}, {1}, {17, 0}}).bytes(),
       "dynamic"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.stream), c.want) << c.what;
    // Cut short, it needs more, or (for a fault found early) says the same.
    for (size_t cut = 0; cut < c.stream.size(); cut++) {
      const std::string got = outcome(std::string_view(c.stream).substr(0, cut));
      if (got != "more") {
        EXPECT_EQ(got, c.want) << c.what << ", cut at " << cut;
      }
    }
  }
}

// The bits may come partly from an inflater's bit buffer and from two
// pieces of input, split anywhere: the header reads the same, and the bits
// after it are where they were.
TEST(DeflateHeader, ReadsAcrossTheBitBufferAndPieces) {
  std::string stream = DeflateWriter().dynamic(complete_literals(), {1, 1}).bits(0x2a5, 10).bytes();
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  for (size_t buffered = 0; buffered <= 8; buffered++) {
    uint64_t word = 0;
    for (size_t i = 0; i < buffered; i++) word |= uint64_t{bytes[i]} << (8 * i);
    for (size_t split = buffered; split <= stream.size(); split++) {
      Bits bits(word, static_cast<unsigned>(8 * buffered), {bytes + buffered, split - buffered},
                {bytes + split, stream.size() - split});
      auto header = read_header(bits);
      ASSERT_TRUE(header && *header) << buffered << " " << split;
      EXPECT_EQ((*header)->type, Header::Type::kDynamic);
      // What follows it: the writer's last 10 bits, and then the zero fill.
      uint32_t after = 0;
      ASSERT_TRUE(bits.take(10, after));
      EXPECT_EQ(after, 0x2a5u) << buffered << " " << split;
    }
  }
}

// A stored block starts its length at the next byte boundary of the
// stream, which a bit buffer holding part of a byte shifts: 5 bits taken
// of the first byte leave 3 buffered, then the 3 header bits, and the
// length starts right after.
TEST(DeflateHeader, StoredLengthsFromTheStreamsByteBoundary) {
  const std::string stream = DeflateWriter().bits(0, 5).stored("hello").bytes();
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  Bits bits(bytes[0] >> 5, 3, {bytes + 1, stream.size() - 1});
  auto header = read_header(bits);
  ASSERT_TRUE(header && *header);
  EXPECT_EQ((*header)->stored_length, 5);
  EXPECT_TRUE(bits.skip(4));
  uint32_t o = 0;
  ASSERT_TRUE(bits.take(8, o));
  EXPECT_EQ(o, static_cast<uint32_t>('o'));
  EXPECT_FALSE(bits.skip(1));
}

}  // namespace
}  // namespace fenu::deflate
