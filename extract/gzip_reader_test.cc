#include "extract/gzip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "testutil/archives.h"
#include "testutil/deflate_blocks.h"

namespace fenu {
namespace {

const std::string& big_text() {
  static const std::string text = [] {
    std::string t;
    for (uint64_t i = 0; t.size() < 3'000'000; i++)
      t += "line " + std::to_string(i * 7919 % 10007) + "\n";
    return t;
  }();
  return text;
}

// `member` with a comment of `size` bytes in its header (FCOMMENT).
std::string with_comment(std::string member, size_t size) {
  member[3] = static_cast<char>(member[3] | 0x10);
  return member.insert(10, std::string(size, 'c') + '\0');
}

// `text` gzipped by zlib at `level` with `strategy`: stored blocks (level 0)
// and fixed codes take other paths through an inflater than the writer's.
std::string gzip_with(std::string_view text, int level, int strategy) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, strategy), Z_OK);
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Library {
  const char* name;
  std::unique_ptr<Inflater> (*make)();
};

void PrintTo(const Library& library, std::ostream* out) { *out << library.name; }

const Library kLibraries[] = {
    {"zlib", make_zlib_inflater},
#if FENU_INFLATER_ISAL
    {"isal", make_isal_inflater},
#endif
};

// Every inflater the build has: the framing and its checks are the same
// over each.
class GzipReaderTest : public ::testing::TestWithParam<Library> {
 protected:
  // `data` inflated through `step`-byte reads, or the first error (and in
  // `before`, the bytes read before it).
  std::expected<std::string, std::string> gunzip(std::string_view data, size_t step = 0,
                                                 std::string* before = nullptr) {
    files::Stream stream({reinterpret_cast<const unsigned char*>(data.data()), data.size()});
    GzipReader reader(stream, GetParam().make());
    if (auto r = reader.start(); !r) return std::unexpected("start: " + r.error().message);
    std::string out, buffer(step, '\0');
    for (;;) {
      if (before) *before = out;
      if (step > 0) {
        auto n = reader.read({reinterpret_cast<unsigned char*>(buffer.data()), step});
        if (!n) return std::unexpected(n.error().message);
        if (*n == 0) return out;
        out.append(buffer, 0, *n);
        continue;
      }
      auto chunk = reader.peek();
      if (!chunk) return std::unexpected(chunk.error().message);
      if (chunk->empty()) return out;
      out.append(chunk->begin(), chunk->end());
      reader.consume(chunk->size());
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Inflaters, GzipReaderTest, ::testing::ValuesIn(kLibraries),
                         [](const auto& library) { return std::string(library.param.name); });

TEST_P(GzipReaderTest, ReadsMembersAsOneStream) {
  const std::string text = big_text();
  EXPECT_EQ(gunzip(testing::gzip(text)), text);
  EXPECT_EQ(gunzip(testing::gzip("first,") + testing::gzip("") + testing::gzip("second")),
            "first,second");
  // Headers longer than one step of input, first and later.
  EXPECT_EQ(gunzip(with_comment(testing::gzip("first,"), 100'000) +
                   with_comment(testing::gzip("second"), 100'000)),
            "first,second");
  // Stored blocks and fixed codes, read into small buffers and large.
  const std::string part = text.substr(0, 200'000);
  for (const auto& [level, strategy] : {std::pair{0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}}) {
    const std::string members = gzip_with(part, level, strategy) + gzip_with("tail", 0, 0);
    for (const size_t step : {size_t{1}, size_t{4093}, size_t{1} << 20})
      EXPECT_EQ(gunzip(members, step), part + "tail") << level << " " << step;
  }
}

// An inflater may read past the end of a member's data into its trailer
// and what follows: those bytes must come back to the framing, wherever the
// reader's steps of input fall around them.
TEST_P(GzipReaderTest, MemberEndsAnywhereInAStepOfInput) {
  const std::string first_text = big_text().substr(0, 30'000), second_text = "second member";
  const std::string first = testing::gzip(first_text), second = testing::gzip(second_text);
  const size_t step = 64 * 1024;  // the reader's step of input
  for (size_t end = step - 20; end <= step + 20; end++) {
    // The first member's data ends at `end`, its comment filling the rest.
    const size_t comment = end - (first.size() - 8) - 1;
    const std::string bytes = with_comment(first, comment) + second;
    ASSERT_EQ(bytes.size(), end + 8 + second.size());
    EXPECT_EQ(gunzip(bytes), first_text + second_text) << end;
    // The same member last, its trailer at the end of the input.
    EXPECT_EQ(gunzip(with_comment(first, comment)), first_text) << end;
  }
  // Deflate data that ends on a byte boundary (a last, empty stored block),
  // so that an inflater's read-ahead holds whole bytes of the trailer, one
  // or more, wherever the step falls.
  const std::string aligned = testing::gzip_member(
      testing::DeflateWriter().fixed().literals(first_text).end_of_block().stored("", true).bytes(),
      first_text);
  for (size_t end = step - 20; end <= step + 20; end++) {
    const size_t comment = end - (aligned.size() - 8) - 1;
    EXPECT_EQ(gunzip(with_comment(aligned, comment) + second), first_text + second_text) << end;
    EXPECT_EQ(gunzip(with_comment(aligned, comment)), first_text) << end;
  }
}

TEST_P(GzipReaderTest, HeaderFields) {
  std::string all = testing::gzip("text");
  // FEXTRA (4 bytes), FNAME and FCOMMENT, FHCRC over all of them.
  all[3] = static_cast<char>(0x02 | 0x04 | 0x08 | 0x10);
  all.insert(10, std::string("\4\0abcd", 6) + "name" + '\0' + "comment" + '\0');
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(all.data()), 10 + 6 + 5 + 8);
  all.insert(10 + 6 + 5 + 8, {static_cast<char>(crc & 0xff), static_cast<char>(crc >> 8 & 0xff)});
  EXPECT_EQ(gunzip(all), "text");
  std::string wrong = all;
  wrong[10 + 6] = 'N';
  EXPECT_EQ(gunzip(wrong), std::unexpected(std::string("start: gzip: header crc mismatch")));
  // Cut short in each field.
  for (const size_t end : {12, 14, 10 + 6 + 2, 10 + 6 + 5 + 3, 10 + 6 + 5 + 8 + 1})
    EXPECT_EQ(gunzip(all.substr(0, end)),
              std::unexpected(std::string("start: gzip: unexpected end of data")))
        << end;
}

TEST_P(GzipReaderTest, Errors) {
  const std::string good = testing::gzip(big_text());
  std::string wrong_crc = good;
  wrong_crc[wrong_crc.size() - 8] ^= 1;
  std::string wrong_length = good;
  wrong_length[wrong_length.size() - 1] ^= 1;
  // Each reserved flag alone.
  std::string reserved[3] = {good, good, good};
  for (int i = 0; i < 3; i++) reserved[i][3] = static_cast<char>(0x20 << i);

  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty payload", "", "start: gzip: unexpected end of data"},
      {"wrong magic", "PK\3\4" + good.substr(4), "start: gzip: incorrect header check"},
      {"unsupported method", good.substr(0, 2) + '\7' + good.substr(3),
       "start: gzip: unknown compression method"},
      {"reserved flag 0x20", reserved[0], "start: gzip: unknown header flags set"},
      {"reserved flag 0x40", reserved[1], "start: gzip: unknown header flags set"},
      {"reserved flag 0x80", reserved[2], "start: gzip: unknown header flags set"},
      {"header cut short", good.substr(0, 6), "start: gzip: unexpected end of data"},
      {"data cut short", good.substr(0, good.size() / 2), "gzip: unexpected end of data"},
      {"trailer cut short", good.substr(0, good.size() - 3), "gzip: unexpected end of data"},
      {"wrong CRC-32", wrong_crc, "gzip: incorrect data check"},
      {"wrong length", wrong_length, "gzip: incorrect length check"},
      {"garbage after the last member", good + "garbage", "gzip: incorrect header check"},
      {"zeros after the last member", good + std::string(512, '\0'),
       "gzip: incorrect header check"},
      {"a second member cut short", good + good.substr(0, 5), "gzip: unexpected end of data"},
  };
  for (const auto& c : cases) {
    auto out = gunzip(c.bytes);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
  }
}

// Damaged deflate data fails only when reached: what came before it is
// read first, whole.
TEST_P(GzipReaderTest, DamageAfterGoodData) {
  const std::string first = "first member\n" + big_text().substr(0, 500'000);
  std::string damaged = testing::gzip(first) + testing::gzip(big_text());
  damaged[damaged.size() / 2] ^= 0x55;
  for (const size_t step : {size_t{0}, size_t{1000}}) {
    files::Stream stream({reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size()});
    GzipReader reader(stream, GetParam().make());
    ASSERT_TRUE(reader.start());
    std::string out;
    Result<std::span<const unsigned char>> chunk;
    while ((chunk = reader.peek()) && !chunk->empty()) {
      const size_t n = step > 0 ? std::min(step, chunk->size()) : chunk->size();
      out.append(chunk->begin(), chunk->begin() + static_cast<ptrdiff_t>(n));
      reader.consume(n);
    }
    ASSERT_FALSE(chunk);
    EXPECT_TRUE(out.starts_with(first)) << out.size();
    EXPECT_TRUE(chunk.error().message.starts_with("gzip: ")) << chunk.error().message;
    // It stays failed.
    EXPECT_FALSE(reader.peek());
  }
}

// Damaged deflate data that ISA-L decodes past its end before it finds the
// damage, counting two bytes more than it was given as taken (found by
// fuzzing the extraction): an inflater never says it read more than it
// was given, in one piece or in many.
TEST_P(GzipReaderTest, InflaterTakesNoMoreThanItWasGiven) {
  static constexpr unsigned char kDamaged[] = {
      0xed, 0xd5, 0x41, 0x0a, 0xc2, 0x30, 0x10, 0x40, 0xd1, 0x59, 0x7b, 0x8a, 0x9c, 0xa0,
      0x9d, 0x68, 0x6c, 0xb6, 0x1e, 0x20, 0x97, 0x70, 0x21, 0xa1, 0x28, 0x11, 0xb4, 0xbd,
      0xbf, 0x91, 0x42, 0xa1, 0x48, 0x75, 0x95, 0xba, 0xc8, 0x7f, 0x9b, 0x84, 0x6c, 0x87,
      0x9f, 0x69, 0xda, 0xa6, 0x3d, 0x85, 0x7b, 0x8a, 0xa1, 0x4f, 0x57, 0x29, 0x43, 0x27,
      0x6b, 0xa7, 0x5a, 0x6f, 0xe7, 0xfb, 0xf4, 0xee, 0xfd, 0xd1, 0x89, 0x09, 0xb2, 0x81,
      0xf1, 0x39, 0x9c, 0x1f, 0xc6, 0x48, 0xa5, 0xe2, 0x9f, 0x36, 0xaa, 0x99, 0xff, 0x3b,
      0xea, 0xce, 0x4d, 0xb7, 0x83, 0x00, 0x28, 0x00, 0x00};
  for (const size_t piece : {sizeof kDamaged, size_t{7}, size_t{1}}) {
    auto inflater = GetParam().make();
    ASSERT_TRUE(inflater->reset());
    std::span<const unsigned char> in(kDamaged);
    std::array<unsigned char, 1024> out;
    std::optional<Error> damage;
    while (!damage && !in.empty()) {
      const auto given = in.first(std::min(piece, in.size()));
      const auto p = inflater->inflate(given, out);
      ASSERT_LE(p.read, given.size()) << "in pieces of " << piece;
      ASSERT_LE(p.written, out.size());
      in = in.subspan(p.read);
      damage = p.damage;
      if (p.ended) break;
    }
    EXPECT_TRUE(damage) << "in pieces of " << piece;
  }
  // And the whole member fails as damaged, not past its end.
  const std::string member = std::string("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10) +
                             std::string(std::begin(kDamaged), std::end(kDamaged));
  auto out = gunzip(member);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("gzip: invalid")) << out.error();
}

}  // namespace
}  // namespace fenu

namespace fenu {
namespace {

// A block whose Huffman codes zlib refuses, incomplete ones, is refused by
// every inflater, in zlib's words, with the blocks before it read whole:
// wherever it starts, first or after blocks of each kind, and wherever the
// reader's steps of input cut its header. The same blocks with complete
// codes inflate. (ISA-L decodes through incomplete codes by itself.)
TEST_P(GzipReaderTest, RefusesIncompleteCodesWhereverTheyStart) {
  using testing::DeflateWriter;
  // Literals 0 to 252 in 8 bits; 253 to 255, the end of block and the
  // lengths 3 and 4 in 9: complete.
  std::vector<uint8_t> literals(259, 8);
  std::fill(literals.begin() + 253, literals.end(), 9);
  std::vector<uint8_t> short_of_one = literals;
  short_of_one[253] = 0;
  const struct {
    const char* what;
    std::vector<uint8_t> lit, dist;
    const char* error;
  } codes[] = {
      {"a distance code {0:2, 1:2}", literals, {2, 2}, "gzip: invalid distances set"},
      {"an incomplete literal/length code",
       short_of_one,
       {1, 1},
       "gzip: invalid literal/lengths set"},
  };
  // What comes before the block, each with the text it inflates to.
  struct Before {
    std::string what;
    std::function<void(DeflateWriter&)> write;
    std::string text;
  };
  const std::string filler = big_text().substr(0, 70'000);
  std::vector<Before> befores = {
      {"nothing", [](DeflateWriter&) {}, ""},
      {"a fixed block", [](DeflateWriter& w) { w.fixed().literals("fixed").end_of_block(); },
       "fixed"}};
  // A stored block that ends (and a fixed block after one) so that the
  // header starts on either side of the reader's 64 KiB step of input, at
  // every byte and bit; and one stored block of 65,535 bytes that runs
  // over the step.
  const size_t step = 64 * 1024, before_data = 10 + 5;
  for (size_t at = step - 40; at <= step + 4; at++) {
    const std::string stored = filler.substr(0, at - before_data);
    befores.push_back({"stored data to " + std::to_string(at),
                       [stored](DeflateWriter& w) { w.stored(stored); }, stored});
    befores.push_back(
        {"stored data to " + std::to_string(at) + " and a fixed block",
         [stored](DeflateWriter& w) { w.stored(stored).fixed().literals("ab").end_of_block(); },
         stored + "ab"});
  }
  befores.push_back({"a stored block over the step",
                     [&](DeflateWriter& w) { w.stored(filler.substr(0, 65'535)); },
                     filler.substr(0, 65'535)});
  befores.push_back({"a dynamic block",
                     [&](DeflateWriter& w) {
                       w.dynamic(literals, {1, 1}).literals("dyn").end_of_block();
                     },
                     "dyn"});
  for (const auto& c : codes) {
    for (const auto& b : befores) {
      for (const bool complete : {true, false}) {
        DeflateWriter w;
        b.write(w);
        if (complete) {
          w.dynamic(literals, {1, 1}, true);
        } else {
          w.dynamic(c.lit, c.dist, true);
        }
        // "ab", then 4 from 2 back and 3 from 1 back: distance codes 0 and 1.
        w.literals("ab").match(4, 2).match(3, 1).end_of_block();
        const std::string text = b.text + "abababbbb";
        const std::string member = testing::gzip_member(w.bytes(), text);
        std::string before;
        const auto out = gunzip(member, 0, &before);
        if (complete) {
          EXPECT_EQ(out, text) << b.what;
        } else {
          EXPECT_EQ(out, std::unexpected(std::string(c.error))) << c.what << " after " << b.what;
          EXPECT_EQ(before, b.text) << c.what << " after " << b.what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace fenu
