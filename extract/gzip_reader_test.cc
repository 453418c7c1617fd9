#include "extract/gzip_reader.h"

#include <gtest/gtest.h>

#include "testutil/archives.h"

namespace fenu {
namespace {

std::string big_text() {
  std::string text;
  for (uint64_t i = 0; text.size() < 3'000'000; i++)
    text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

// `member` with a comment of `size` bytes in its header (FCOMMENT).
std::string with_comment(std::string member, size_t size) {
  member[3] = static_cast<char>(member[3] | 0x10);
  return member.insert(10, std::string(size, 'c') + '\0');
}

TEST(GzipReader, ReadsMembersAsOneStream) {
  const std::string text = big_text();
  EXPECT_EQ(testing::gunzip(testing::gzip(text)), text);
  EXPECT_EQ(testing::gunzip(testing::gzip("first,") + testing::gzip("") + testing::gzip("second")),
            "first,second");
  // Headers longer than one step of input, first and later.
  EXPECT_EQ(testing::gunzip(with_comment(testing::gzip("first,"), 100'000) +
                            with_comment(testing::gzip("second"), 100'000)),
            "first,second");
}

TEST(GzipReader, Errors) {
  const std::string good = testing::gzip(big_text());
  std::string wrong_crc = good;
  wrong_crc[wrong_crc.size() - 8] ^= 1;
  std::string wrong_length = good;
  wrong_length[wrong_length.size() - 1] ^= 1;
  std::string corrupt = testing::gzip("first member\n") + good;
  corrupt[corrupt.size() / 2] ^= 0x55;
  std::string reserved_flags = good;
  reserved_flags[3] = static_cast<char>(0xe0);

  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty payload", "", "start: gzip: unexpected end of data"},
      {"wrong magic", "PK\3\4" + good.substr(4), "start: gzip: incorrect header check"},
      {"unsupported method", good.substr(0, 2) + '\7' + good.substr(3),
       "start: gzip: unknown compression method"},
      {"reserved flags", reserved_flags, "start: gzip: unknown header flags set"},
      {"header cut short", good.substr(0, 6), "start: gzip: unexpected end of data"},
      {"data cut short", good.substr(0, good.size() / 2), "gzip: unexpected end of data"},
      {"trailer cut short", good.substr(0, good.size() - 3), "gzip: unexpected end of data"},
      {"wrong CRC-32", wrong_crc, "gzip: incorrect data check"},
      {"wrong length", wrong_length, "gzip: incorrect length check"},
      {"garbage after the last member", good + "garbage", "gzip: incorrect header check"},
      {"zeros after the last member", good + std::string(512, '\0'),
       "gzip: incorrect header check"},
  };
  for (const auto& c : cases) {
    auto out = testing::gunzip(c.bytes);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
  }
  // Corrupt deflate data fails only when reached, after the first member.
  files::Stream stream({reinterpret_cast<const unsigned char*>(corrupt.data()), corrupt.size()});
  GzipReader reader(stream);
  ASSERT_TRUE(reader.start());
  std::string out;
  Result<std::span<const unsigned char>> chunk;
  while ((chunk = reader.peek()) && !chunk->empty()) {
    out.append(chunk->begin(), chunk->end());
    reader.consume(chunk->size());
  }
  ASSERT_FALSE(chunk);
  EXPECT_TRUE(out.starts_with("first member\n")) << out.substr(0, 20);
  EXPECT_TRUE(chunk.error().message.starts_with("gzip: ")) << chunk.error().message;
}

}  // namespace
}  // namespace fenu
