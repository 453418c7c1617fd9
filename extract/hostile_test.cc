// Hostile payloads, run through the extraction in a child process with a cap
// on its address space: each ends with its result or one error, in bounded
// time and memory, whatever sizes or ratios the payload claims.
#include <gtest/gtest.h>

#include <cstring>

#include "extract/tar_reader.h"
#include "testutil/testutil.h"

namespace fenu {
namespace {

using testing::TarBuilder;
using testing::TempDir;

constexpr size_t kAddressSpace = 256 << 20;  // far below what the claimed sizes would need
// 16384 KiB, or 16 MiB: a 64th of what the inflation bombs below expand to, and no more than one
// of their chunks, so holding even a single inflated chunk whole would fail the check.
constexpr long kMaxResidentKib = 16 << 10;

// Encodes a valid header, then overwrites the 12 raw bytes of the size field at offset 124, so a
// test can claim values no ordinary size would encode to. The checksum covers those bytes and has
// to be set again afterwards, or the header would be wrong for its checksum and not just for its
// size. Only the header block is returned: data and end marker are up to the caller.
std::string header_with_size_field(const char* name, char type, const unsigned char (&size)[12]) {
  payload::Block block = payload::encode_header({.name = name, .type = type});
  std::memcpy(block.data() + 124, size, 12);
  payload::set_checksum(block);
  return std::string(block.begin(), block.end());
}

// `count` gzip members of `chunk` zero bytes each: a small payload that
// inflates to count * chunk bytes.
std::string zeros_gzipped(size_t chunk, int count) {
  // Compressed once and repeated: concatenated gzip members inflate to their outputs joined, so
  // the test itself never holds more than one chunk inflated.
  const std::string member = testing::gzip(std::string(chunk, '\0'));
  std::string out;
  for (int i = 0; i < count; i++) out += member;
  return out;
}

struct Outcome {
  testing::RunResult run;
  std::vector<std::string> left;
};

// The payload lies beside "box" and the destination inside it, so listing "box" shows whatever the
// extraction left next to "dest" as well as in it, without the payload. "dest" is not created
// here. The listing is taken while the sandbox still exists.
Outcome extract_limited(const std::string& payload) {
  TempDir sandbox;
  testing::write_file(sandbox / "payload.tar.gz", payload);
  mkdir((sandbox / "box").c_str(), 0755);
  Outcome o;
  o.run = testing::run({FENU_EXTRACT_FILE_BIN, sandbox / "payload.tar.gz", sandbox / "box/dest"},
                       {.address_space_limit = kAddressSpace, .measure_peak_rss = true});
  o.left = testing::list_tree(sandbox / "box");
  return o;
}

// The sanitizers' runtimes reserve far more address space than the cap allows.
// The peak is measured by GNU time (Debian package time).
#ifdef FENU_SANITIZED
#define SKIP_UNLESS_MEASURABLE() GTEST_SKIP() << "the address-space cap does not fit the sanitizers"
#else
// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself. The closing (void)0 takes the caller's semicolon.
#define SKIP_UNLESS_MEASURABLE()                                                           \
  if (testing::emulated())                                                                 \
    GTEST_SKIP() << "under an emulator, its own memory would be capped and measured";      \
  if (!testing::exists("/usr/bin/time")) GTEST_SKIP() << "/usr/bin/time is not installed"; \
  (void)0
#endif

TEST(Hostile, ClaimedSizes) {
  SKIP_UNLESS_MEASURABLE();
  // Eleven octal digits and a NUL: 8^11 - 1 = 8589934591 bytes, one short of 8 GiB.
  const unsigned char max_octal[12] = {'7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', 0};
  // The leading 0x80 marks base-256; the eleven 0xff bytes after it make 2^88 - 1, which no 64-bit
  // integer holds.
  const unsigned char base256_overflow[12] = {0x80, 0xff, 0xff, 0xff, 0xff, 0xff,
                                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // The last eight bytes make 2^63 - 1, the largest signed 64-bit value. It parses, but rounding
  // it up to a whole 512-byte block would already overflow that type.
  const unsigned char base256_max[12] = {0x80, 0,    0,    0,    0x7f, 0xff,
                                         0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // A leading 0xff marks a negative base-256 number in two's complement: this one is -2.
  const unsigned char negative[12] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
  const unsigned char huge[12] = {0x80, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};  // 2^62
  // The pax size records stand before a member whose own data is empty, so running out of data
  // there shows that the record's 2^62 replaced the header's size. The last record, about 10^20,
  // is past 2^63 - 1 (about 9.2 * 10^18) and is refused while the record is parsed.
  const struct {
    const char* what;
    std::string tar;
    const char* error;
  } cases[] = {
      {"largest octal size, little data", header_with_size_field("f", '0', max_octal) + "abc",
       "tar: unexpected end of archive inside member data"},
      {"largest base-256 size", header_with_size_field("f", '0', base256_max),
       "tar: unexpected end of archive inside member data"},
      {"base-256 size past 64 bits", header_with_size_field("f", '0', base256_overflow),
       "tar: invalid number in a header field"},
      {"negative size", header_with_size_field("f", '0', negative),
       "tar: negative size in a header"},
      {"pax header claiming 2^62 bytes", header_with_size_field("x", 'x', huge),
       "tar: extended header larger than 1 MiB"},
      {"long name claiming 2^62 bytes", header_with_size_field("L", 'L', huge),
       "tar: extended header larger than 1 MiB"},
      {"global header claiming 2^62 bytes", header_with_size_field("g", 'g', huge),
       "tar: extended header larger than 1 MiB"},
      {"pax size record of 2^62",
       TarBuilder().pax(payload::pax_record("size", "4611686018427387904")).file("f", "").bytes(),
       "tar: unexpected end of archive inside member data"},
      {"pax size record past 63 bits",
       TarBuilder().pax(payload::pax_record("size", "99999999999999999999")).file("f", "").bytes(),
       "tar: invalid pax extended header record"},
  };
  for (const auto& c : cases) {
    const Outcome o = extract_limited(testing::gzip(c.tar));
    EXPECT_EQ(o.run.exit_code, 1) << c.what << ": signal " << o.run.signal;
    // Compared whole, so a second message or a stray warning fails too.
    EXPECT_EQ(o.run.err, std::string(c.error) + "\n") << c.what;
    EXPECT_LT(o.run.max_rss_kib, kMaxResidentKib) << c.what;
    // A partial or absent "dest" is accepted; anything under another name is not.
    for (const auto& path : o.left) EXPECT_TRUE(path.starts_with("dest")) << c.what << ": " << path;
  }
}

TEST(Hostile, NamesHalfAMillionElementsDeep) {
  SKIP_UNLESS_MEASURABLE();
  // The 200 bytes spared leave room for the record's length, keyword, final "f" and newline, so
  // the record stays under the extended header limit and the path itself gets tested. At 1 MiB
  // that is (1048576 - 200) / 2 = 524188 elements.
  std::string deep;
  while (deep.size() < TarReader::kMaxExtendedSize - 200) deep += "a/";
  // A regular file and a directory: both need the parents made first.
  for (const char type : {'0', '5'}) {
    const std::string tar = TarBuilder()
                                .pax(payload::pax_record("path", deep + "f"))
                                .entry({.name = "f", .type = type})
                                .zero_blocks()
                                .bytes();
    const Outcome o = extract_limited(testing::gzip(tar));
    EXPECT_EQ(o.run.exit_code, 1) << type << ": signal " << o.run.signal;
    // Directories are made down to the system's limit on a path's length.
    EXPECT_TRUE(o.run.err.starts_with("mkdir ")) << o.run.err.substr(0, 100);
    // The path ends in "/a", not "/f": the failure comes at a parent, before the member itself is
    // made.
    EXPECT_TRUE(o.run.err.ends_with("/a: file name too long\n")) << type;
    EXPECT_LT(o.run.max_rss_kib, kMaxResidentKib) << type;
    // ASSERT and the cut to 100 characters keep a failure readable, as the tree can be thousands
    // of levels deep with very long paths.
    for (const auto& path : o.left) ASSERT_TRUE(path.starts_with("dest")) << path.substr(0, 100);
  }
}

TEST(Hostile, InflationBombsStreamThrough) {
  SKIP_UNLESS_MEASURABLE();
  constexpr size_t kChunk = 16 << 20;
  constexpr int kCount = 64;  // 1 GiB inflated, from about 1 MiB
  // The size, 16 MiB * 64 = 1073741824, is a multiple of 512, so the zeros need no padding and the
  // next header follows them directly.
  const std::string big_member_header = [] {
    // A directory (by its mode) named "." is skipped, so its gigabyte of
    // data goes nowhere.
    payload::Block block = payload::encode_header(
        {.name = ".", .type = '0', .mode = 040755, .size = uint64_t{kChunk} * kCount});
    return testing::gzip(std::string(block.begin(), block.end()));
  }();
  const std::string after =
      testing::gzip(TarBuilder().file("after", "made it\n").zero_blocks().bytes());
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {
      {"a skipped member of 1 GiB", big_member_header + zeros_gzipped(kChunk, kCount) + after},
      {"1 GiB of zeros after the end marker", after + zeros_gzipped(kChunk, kCount)},
  };
  for (const auto& c : cases) {
    // Guards the test's own premise: under 4 MiB for 1 GiB is a ratio above 256 to 1.
    ASSERT_LT(c.payload.size(), 4u << 20) << c.what;
    const Outcome o = extract_limited(c.payload);
    EXPECT_EQ(o.run.exit_code, 0) << c.what << ": " << o.run.err << " signal " << o.run.signal;
    EXPECT_LT(o.run.max_rss_kib, kMaxResidentKib) << c.what;
    // In the first case "after" can only appear if the whole gigabyte was read past and the next
    // header found at its exact end.
    EXPECT_EQ(o.left, (std::vector<std::string>{"dest/", "dest/after"})) << c.what;
  }
}

}  // namespace
}  // namespace fenu
