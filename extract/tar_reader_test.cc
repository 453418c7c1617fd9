/*
 * Builds archives in memory, runs them through TarReader and checks the entries that come out, or
 * the exact error message. read_all drives the usual loop, next() and then read() until it gives
 * 0, and turns an archive into a list of Read values or the first error, so that whole archives
 * can be compared in tables. Tests of what a Read does not carry, such as mtime, finish() or
 * content left unread, drive a reader themselves. Apart from the tests of the checksum itself, a
 * header patched by byte offset gets its checksum written again after the last change, because the
 * reader checks it before it looks at other fields.
 */
#include "extract/tar_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testutil/archives.h"

namespace fenu {
namespace {

using payload::UstarFields;
using testing::MemorySource;
using testing::TarBuilder;

// What the tests compare of an entry, copied out together with its content. The defaulted equality
// covers these five members and no others: type, size, mtime and sparse are left out, so two equal
// Reads say nothing about them.
struct Read {
  std::string name;
  Kind kind;
  uint64_t mode;
  std::string content;
  // The default lets the expected values leave the target out, which then asserts that it is
  // empty.
  std::string link = {};  // a symbolic link's target
  bool operator==(const Read&) const = default;
};

// Lets googletest print a mismatch readably. Content is shown by its length alone, as it can run
// to thousands of bytes, and std::dec undoes std::oct, which would otherwise stay set on the
// stream and print the length in octal.
std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{" << r.name << ", kind " << static_cast<int>(r.kind) << ", mode 0" << std::oct
            << r.mode << std::dec << ", " << r.content.size() << " bytes, link " << r.link << "}";
}

// Every entry with its whole content, or the first error's message.
std::expected<std::vector<Read>, std::string> read_all(std::string tar, size_t chunk = 4096) {
  MemorySource source(std::move(tar), chunk);
  TarReader reader(source);
  std::vector<Read> out;
  Entry entry;
  for (;;) {
    auto more = reader.next(entry);
    if (!more) return std::unexpected(more.error().message);
    if (!*more) return out;
    // A copy, since the same Entry is filled in again by the following next().
    Read r{entry.name, entry.kind, entry.mode, "", entry.link_target};
    // Smaller than a block on purpose of coverage: 1000 bytes of content take at least ten calls
    // of read(), each going on where the last one stopped.
    unsigned char buffer[100];
    for (;;) {
      auto n = reader.read(buffer);
      if (!n) return std::unexpected(n.error().message);
      if (*n == 0) break;
      r.content.append(reinterpret_cast<char*>(buffer), *n);
    }
    // The reader must give as many bytes as it announced. This holds for a global header too,
    // whose size is that of its records, served by the same read().
    EXPECT_EQ(r.content.size(), entry.size) << entry.name;
    out.push_back(r);
  }
}

std::vector<std::string> names_of(const std::vector<Read>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// The same archive must read the same however the source cuts it up. Pieces of 1 byte force
// read_full to gather each header from many peeks, 7 does not divide 512 and so makes pieces
// straddle block boundaries, 512 lines up with them, and 100000 is more than the whole archive.
TEST(TarReader, ReadsMembersWhateverTheChunking) {
  const std::string tar =
      TarBuilder()
          .entry({.name = "pax_global_header", .type = 'g', .mode = 0666, .size = 10},
                 "10 a=bcde\n")
          .dir("d/")
          .file("d/f", std::string(1000, 'x'), 0755)
          .file("empty", "")
          .zero_blocks()
          .bytes();
  // The global header is an entry in its own right, with its checked record as content. Modes not
  // given above are the builder's defaults.
  const std::vector<Read> want = {
      {"pax_global_header", Kind::kGlobalHeader, 0666, "10 a=bcde\n"},
      {"d/", Kind::kDirectory, 0775, ""},
      {"d/f", Kind::kRegular, 0755, std::string(1000, 'x')},
      {"empty", Kind::kRegular, 0644, ""},
  };
  for (size_t chunk : {1, 7, 512, 100000}) {
    EXPECT_EQ(read_all(tar, chunk), want) << "chunk " << chunk;
  }
}

// A header with the given magic and version bytes, and something in the prefix field.
std::string header_with_magic(std::string_view magic_and_version, std::string_view prefix) {
  payload::Block block = payload::encode_header({.name = "file"});
  // Eight bytes are copied whatever the view's length, so callers pass views of exactly eight,
  // built with an explicit length because a NUL inside the literal would otherwise end them early.
  std::memcpy(block.data() + 257, magic_and_version.data(), 8);
  std::memcpy(block.data() + 345, prefix.data(), prefix.size());
  // Has to come after both patches, or the reader would stop at the checksum and never get to the
  // magic or the prefix.
  payload::set_checksum(block);
  return std::string(block.begin(), block.end());
}

TEST(TarReader, FullNames) {
  // 150 + 1 + 120 = 271 bytes, more than the 155 + 1 + 100 that the prefix and name fields can
  // hold between them, so only an extended header can carry it.
  const std::string long_name = std::string(150, 'p') + "/" + std::string(120, 'n');
  // One record filling an extended header of exactly the largest size allowed:
  // "1048576 comment=" and "\n" around the value.
  const std::string largest =
      payload::pax_record("comment", std::string(TarReader::kMaxExtendedSize - 17, 'c'));
  // Each row's archive leaves out the end marker, which the loop below appends. The rows for
  // "first" and "second" show that overrides last for one member: next() starts each call with
  // empty ones.
  const struct {
    const char* what;
    std::string tar;
    std::vector<std::string> names;
  } cases[] = {
      {"prefix joined with a slash",
       TarBuilder().entry({.name = "name", .prefix = "some/prefix"}).bytes(),
       {"some/prefix/name"}},
      {"prefix joined whatever the version bytes",
       header_with_magic(std::string_view("ustar\0\0\0", 8), "pre") +
           header_with_magic(std::string_view("ustar\0  ", 8), "pre"),
       {"pre/file", "pre/file"}},
      {"no prefix in old GNU headers: times are kept there",
       header_with_magic(std::string_view("ustar  \0", 8), "12345670123"),
       {"file"}},
      {"pax path replaces the header's name",
       TarBuilder().pax(payload::pax_record("path", long_name)).file("short", "x").bytes(),
       {long_name}},
      {"an empty pax path leaves the header's name",
       TarBuilder().pax(payload::pax_record("path", "")).file("own", "x").bytes(),
       {"own"}},
      {"GNU long name replaces the header's name",
       TarBuilder().long_name(long_name).file("short", "x").bytes(),
       {long_name}},
      {"long link is metadata only",
       TarBuilder()
           .entry({.name = "././@LongLink", .type = 'K', .size = 4}, "tgt\0")
           .entry({.name = "link", .type = '2', .linkname = "t"})
           .bytes(),
       {"link"}},
      {"pax metadata applies to the next entry only",
       TarBuilder()
           .pax(payload::pax_record("path", "first"))
           .file("a", "")
           .file("second", "")
           .bytes(),
       {"first", "second"}},
      {"an extended header of exactly 1 MiB",
       TarBuilder().pax(largest).file("after", "").bytes(),
       {"after"}},
  };
  // Keeps the 17 above honest: one byte less would no longer test the limit, and one more would be
  // refused, as read_extended accepts a size equal to the maximum.
  ASSERT_EQ(largest.size(), TarReader::kMaxExtendedSize);
  for (const auto& c : cases) {
    auto entries = read_all(c.tar + std::string(1024, '\0'));
    // error() may be called only when there is no value. The message after the macro is evaluated
    // only if the check fails, which is what makes this use of it valid.
    ASSERT_TRUE(entries) << c.what << ": " << entries.error();
    EXPECT_EQ(names_of(*entries), c.names) << c.what;
  }
}

TEST(TarReader, Kinds) {
  // Sizes in the headers of links, devices, directories and FIFOs describe no
  // data: the next header follows at once. They are given here anyway, past a
  // block, so that reading any of them as data would swallow what follows.
  const std::string tar =
      TarBuilder()
          .entry({.name = "old/", .type = '\0', .size = 1})
          .entry({.name = "bymode", .type = '0', .mode = 040755})
          .entry({.name = "hard", .type = '1', .size = 700, .linkname = "sym"})
          .entry({.name = "sym", .type = '2', .size = 700, .linkname = "target"})
          .entry({.name = "chr", .type = '3', .size = 700})
          .entry({.name = "blk", .type = '4', .size = 700})
          .entry({.name = "dir", .type = '5', .size = 700})
          .entry({.name = "fifo", .type = '6', .size = 700})
          .entry({.name = "contig", .type = '7', .size = 3}, "abc")
          .entry({.name = "oldreg", .type = '\0', .size = 2}, "hi")
          .entry({.name = "notdir/", .type = '0', .size = 4}, "data")
          .file("last", "z")
          .zero_blocks()
          .bytes();
  // Were a size of 700 taken as data, the reader would skip 700 bytes and 324 of fill, two whole
  // blocks, and two of the following headers would be missing from the list.
  auto entries = read_all(tar);
  ASSERT_TRUE(entries) << entries.error();
  // kind_of looks at the directory signs before the type: "bymode" has type '0', but 040755 &
  // 0170000 is 040000. A trailing slash makes a directory only of type NUL, so "old/" is one and
  // its size of 1 is dropped, while "notdir/", of type '0', stays a regular file with its 4 bytes.
  // The hard link's name field is filled in, yet its target is expected empty, as only symbolic
  // links report one.
  const std::vector<Read> want = {
      {"old/", Kind::kDirectory, 0664, ""},      {"bymode", Kind::kDirectory, 040755, ""},
      {"hard", Kind::kOther, 0664, ""},          {"sym", Kind::kSymlink, 0664, "", "target"},
      {"chr", Kind::kOther, 0664, ""},           {"blk", Kind::kOther, 0664, ""},
      {"dir", Kind::kDirectory, 0664, ""},       {"fifo", Kind::kOther, 0664, ""},
      {"contig", Kind::kRegular, 0664, "abc"},   {"oldreg", Kind::kRegular, 0664, "hi"},
      {"notdir/", Kind::kRegular, 0664, "data"}, {"last", Kind::kRegular, 0644, "z"},
  };
  EXPECT_EQ(*entries, want);
}

// A symbolic link's target: the header's link name field (all 100 bytes
// of it, with no NUL after them), replaced by a pax linkpath or a GNU long
// link, each for the next member alone, as names are.
TEST(TarReader, LinkTargets) {
  // Fills the field to its last byte, 256, with the magic starting right after it at 257. c_string
  // is given only the field's own bytes, so the target ends there without a NUL.
  const std::string field100(100, 't');
  // 3004 bytes, far past the field's 100 and past one block, so the extended data spans several
  // blocks before its fill.
  const std::string long_target = std::string(3000, 'l') + "/end";
  // Builds only the header fields of a symbolic link; the builder turns them into an entry, alone
  // or behind an extended header.
  auto link = [](std::string_view target) {
    return payload::UstarFields{.name = "link", .type = '2', .linkname = std::string(target)};
  };
  // The GNU row counts one byte more than the target for the closing NUL, which c_string drops
  // again. In the last row the pax linkpath is read but unused, since next() asks for a target
  // only when the kind is a symbolic link.
  const struct {
    const char* what;
    std::string tar;
    std::vector<std::string> targets;  // of each entry, in order
  } cases[] = {
      {"the header's field", TarBuilder().entry(link("../a/b")).bytes(), {"../a/b"}},
      {"the header's field, all 100 bytes", TarBuilder().entry(link(field100)).bytes(), {field100}},
      {"a pax linkpath replaces it",
       TarBuilder().pax(payload::pax_record("linkpath", long_target)).entry(link("short")).bytes(),
       {long_target}},
      {"an empty pax linkpath leaves it",
       TarBuilder().pax(payload::pax_record("linkpath", "")).entry(link("own")).bytes(),
       {"own"}},
      {"a GNU long link replaces it",
       TarBuilder()
           .entry({.name = "././@LongLink", .type = 'K', .size = long_target.size() + 1},
                  long_target + '\0')
           .entry(link("short"))
           .bytes(),
       {long_target}},
      {"a pax linkpath for the next member only",
       TarBuilder()
           .pax(payload::pax_record("linkpath", "first"))
           .entry(link("a"))
           .entry(link("second"))
           .bytes(),
       {"first", "second"}},
      {"other kinds have none, their link name field aside",
       TarBuilder()
           .pax(payload::pax_record("linkpath", "x"))
           .entry({.name = "hard", .type = '1', .linkname = "f"})
           .entry({.name = "f", .type = '0', .linkname = "g"})
           .bytes(),
       {"", ""}},
  };
  for (const auto& c : cases) {
    auto entries = read_all(c.tar + std::string(1024, '\0'));
    ASSERT_TRUE(entries) << c.what << ": " << entries.error();
    std::vector<std::string> targets;
    // An entry of another kind contributes an empty string, so targets stay in step with the
    // entries.
    for (const auto& e : *entries) targets.push_back(e.link);
    EXPECT_EQ(targets, c.targets) << c.what;
  }
  // With a long name too: each replaces its own field.
  auto named = read_all(TarBuilder()
                            .entry({.name = "././@LongLink", .type = 'K', .size = 4}, "tgt\0")
                            .long_name("a/long/name")
                            .entry(link("short"))
                            .zero_blocks()
                            .bytes());
  ASSERT_TRUE(named) << named.error();
  // Both extended headers come before one member: next() keeps the long name and the long link
  // apart while it loops, so neither overwrites the other, and applies both here.
  EXPECT_EQ(named->at(0), (Read{"a/long/name", Kind::kSymlink, 0664, "", "tgt"}));
}

TEST(TarReader, Numbers) {
  // A base-256 size (here small, so that the data can follow).
  payload::Block header = payload::encode_header({.name = "big", .size = 3});
  // The size field is bytes 124 to 135. 0x80 in its first byte selects the base-256 form, and with
  // 0x40 clear the value is positive; the last byte makes it 3.
  std::memset(header.data() + 124, 0, 12);
  header[124] = 0x80;
  header[135] = 3;
  payload::set_checksum(header);
  // The 3 bytes of data and 509 of fill make up one block, then come the two zero blocks.
  auto entries =
      read_all(std::string(header.begin(), header.end()) + "abc" + std::string(509 + 1024, '\0'));
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->at(0).content, "abc");

  // Octal fields padded with spaces, as old writers did.
  header = payload::encode_header({.name = "spaced"});
  // parse_octal strips spaces and NULs from both ends in any mixture, which leaves "644" here and
  // "2" in the size below. A blank between digits would still be refused.
  std::memcpy(header.data() + 100, " 644 \0\0\0", 8);
  std::memcpy(header.data() + 124, "          2 ", 12);
  payload::set_checksum(header);
  entries =
      read_all(std::string(header.begin(), header.end()) + "hi" + std::string(510 + 1024, '\0'));
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->at(0), (Read{"spaced", Kind::kRegular, 0644, "hi"}));
}

// A member's modification time: a pax mtime record's whole seconds over
// the header's; a record that is no time leaves the header's; a header
// field that is no number gives none, and the member is still read.
TEST(TarReader, ModificationTimes) {
  // One archive with a single member and the time expected of it. These rows need a reader of
  // their own, as Read has no mtime.
  struct Row {
    std::string records;  // the member's pax header, if any
    const char* field;    // the header's 12 bytes, as written (its NUL the last)
    std::optional<int64_t> mtime;
  };
  // Each record states its true length, so parse_pax accepts the record and only the value
  // decides. The fraction is cut at the dot, not rounded: 1789988260.999999 stays 1789988260. For
  // "--5" the first sign is taken off and "-5" would still parse, so a second sign is refused by
  // itself; without that, "--9223372036854775808" would parse to the smallest int64_t, whose
  // negation overflows.
  const Row rows[] = {
      {"", "15254206644", 1789988260},
      {"", "00000000000", 0},
      {"20 mtime=1789988260\n", "00000000000", 1789988260},
      {"27 mtime=1789988260.999999\n", "00000000001", 1789988260},
      {"16 mtime=-86400\n", "00000000001", -86400},
      {"14 mtime=soon\n", "00000000001", 1},
      {"9 mtime=\n", "00000000001", 1},
      {"13 mtime=--5\n", "00000000001", 1},
      {"31 mtime=--9223372036854775808\n", "00000000001", 1},
      {"", "not a time ", std::nullopt},
  };
  for (const Row& row : rows) {
    payload::Block header = payload::encode_header({.name = "a", .size = 0});
    std::memcpy(header.data() + 136, row.field, 12);
    payload::set_checksum(header);
    TarBuilder tar;
    // An extended header applies to the member after it, so it has to be added before the raw
    // header.
    if (!row.records.empty()) tar.pax(row.records);
    tar.raw(std::string(header.begin(), header.end())).zero_blocks();
    MemorySource source(tar.bytes(), 4096);
    TarReader reader(source);
    Entry entry;
    auto more = reader.next(entry);
    // Holds for the last row too: an unreadable time gives none, whereas an unreadable mode or
    // size ends the reading with an error.
    ASSERT_TRUE(more && *more) << row.records << row.field;
    EXPECT_EQ(entry.mtime, row.mtime) << row.records << row.field;
  }
}

// A header whose checksum holds only as the signed sum of its bytes.
std::string signed_checksum_header() {
  // The last two bytes of the name are above 0x7f. Read as signed, each counts 256 less, so the
  // signed sum is 512 below the unsigned one and the two cannot be confused.
  payload::Block header = payload::encode_header({.name = "caf\xc3\xa9", .size = 0});
  // The checksum field counts as eight spaces, so it is filled with them before summing.
  std::memset(header.data() + 148, ' ', 8);
  int sum = 0;
  for (unsigned char c : header) sum += static_cast<signed char>(c);
  // Writes six digits and a NUL, leaving the eighth byte the space set above; parse_octal strips
  // both. Six digits are enough, since 512 bytes of at most 127 add up to no more than 65024,
  // octal 177000.
  snprintf(reinterpret_cast<char*>(header.data() + 148), 8, "%06o", sum);
  return std::string(header.begin(), header.end());
}

TEST(TarReader, AcceptsSignedChecksum) {
  auto entries = read_all(signed_checksum_header() + std::string(1024, '\0'));
  ASSERT_TRUE(entries) << entries.error();
  // The name comes back byte for byte, with no conversion of its non-ASCII bytes.
  EXPECT_EQ(names_of(*entries), std::vector<std::string>{"caf\xc3\xa9"});
}

TEST(TarReader, EndsOfArchive) {
  const std::string member = TarBuilder().file("f", "hello").bytes();  // 5 bytes + 507 fill
  // The two cuts after the data leave 100 and 0 of the 507 fill bytes. skip_rest_of_entry takes a
  // short fill for the end of the archive, while a short header or short data is an error. The
  // "junk" row passes because next() stops at the second zero block; judging what follows is left
  // to finish().
  const struct {
    const char* what;
    std::string tar;
  } cases[] = {
      {"two zero blocks", member + std::string(1024, '\0')},
      {"two zero blocks, then anything", member + std::string(1024, '\0') + "junk"},
      {"one zero block, then the end", member + std::string(512, '\0')},
      {"end on a header boundary", member},
      {"end inside the fill after data", member.substr(0, 512 + 5 + 100)},
      {"end right after the data", member.substr(0, 512 + 5)},
  };
  for (const auto& c : cases) {
    auto entries = read_all(c.tar);
    ASSERT_TRUE(entries) << c.what << ": " << entries.error();
    EXPECT_EQ(entries->size(), 1u) << c.what;
    EXPECT_EQ(entries->at(0).content, "hello") << c.what;
  }
  // A stream with no bytes at all ends on a block boundary, so it is an archive without entries.
  auto empty = read_all("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// After the end marker the stream may hold zero fill, however long, and
// nothing else: a second archive after the first would be read by no one.
TEST(TarReader, OnlyZeroFillAfterTheEnd) {
  const std::string member = TarBuilder().file("f", "hello").bytes();
  const std::string zeros(1024, '\0');
  const char* after = "tar: data after the end of the archive";
  // finish() goes by pieces, not blocks, so the fill need not be a multiple of 512: 100,000 is 195
  // blocks and 160 bytes.
  const struct {
    const char* what;
    std::string tar;
    const char* error;  // nullptr: none
  } cases[] = {
      {"nothing", member + zeros, nullptr},
      {"a record's zero fill", member + std::string(10240 - 512, '\0'), nullptr},
      {"zero fill over many pieces", member + std::string(100'000, '\0'), nullptr},
      {"one zero block, then the end", member + std::string(512, '\0'), nullptr},
      {"a byte", member + zeros + "x", after},
      {"a second archive", member + zeros + member + zeros, after},
      {"a byte far into the fill", member + std::string(9000, '\0') + '\1' + zeros, after},
  };
  for (const auto& c : cases) {
    // With 4096 the end marker and the byte after it can arrive in one piece, so finish() must
    // start within a piece; with 1 it has to go on over every single byte.
    for (const size_t chunk : {size_t{1}, size_t{4096}}) {
      MemorySource source(c.tar, chunk);
      TarReader reader(source);
      Entry entry;
      int entries = 0;
      // Declared outside the loop so that its last state can be checked: the loop stops both on an
      // error and at the end of the archive, and only the latter may go on to finish().
      Result<bool> more;
      while ((more = reader.next(entry)) && *more) entries++;
      ASSERT_TRUE(more) << c.what;
      // One even when a second archive follows, because next() never looks past the first end
      // marker.
      EXPECT_EQ(entries, 1) << c.what;
      auto r = reader.finish();
      // An empty string stands for success on both sides, which lets one comparison cover the rows
      // with and without an error.
      EXPECT_EQ(r ? "" : r.error().message, c.error ? c.error : "") << c.what << ", " << chunk;
    }
  }
}

TEST(TarReader, Damage) {
  const std::string member = TarBuilder().file("f", "hello").bytes();
  std::string bad_checksum = member;
  // Changes one byte of the name and leaves the stored checksum alone, so the sum is off by one.
  bad_checksum[0] = 'g';
  payload::Block bad_size = payload::encode_header({.name = "f"});
  std::memcpy(bad_size.data() + 124, "0000000009x\0", 12);
  // Here and below the checksum is made right again, so that the number itself is what gets
  // refused and not the header as a whole.
  payload::set_checksum(bad_size);
  // Digits 8 and 9 alone, in the mode and the size: each nothing but octal digits else.
  payload::Block mode_eight = payload::encode_header({.name = "f"});
  std::memcpy(mode_eight.data() + 100, "0000648", 8);
  payload::set_checksum(mode_eight);
  payload::Block size_nine = payload::encode_header({.name = "f"});
  std::memcpy(size_nine.data() + 124, "00000000009", 12);
  payload::set_checksum(size_nine);
  payload::Block negative = payload::encode_header({.name = "neg"});
  // All ones selects base-256 with the sign bit set: every byte inverts to 0, and ~0 is -1. It
  // parses as a number, and next() then refuses it for being negative.
  std::memset(negative.data() + 124, 0xff, 12);  // base-256 -1
  payload::set_checksum(negative);
  payload::Block overflow = payload::encode_header({.name = "huge"});
  std::memset(overflow.data() + 124, 0xff, 12);
  // After nine bytes the value is 2^64 - 1; the tenth would shift set bits out, and parse_number
  // stops there.
  overflow[124] = 0x80;  // positive, but past 63 bits
  payload::set_checksum(overflow);
  payload::Block past64 = payload::encode_header({.name = "wraps"});
  std::memset(past64.data() + 124, 0, 12);
  past64[124] = 0x80;  // 2^64: would be 0 if bits were dropped
  // Byte 3 of the field, with eight more after it, so it weighs 2^64. The value reaches 2^56 just
  // before the last byte, where the check on the top bits refuses it.
  past64[127] = 1;
  payload::set_checksum(past64);

  // Each row expects the whole message, so a failure for another reason is not taken for the right
  // one. The oversized headers come without data: the size is refused before anything is allocated
  // or read. The wrapping pax length is 2^64 + 30, and its record is 30 bytes long, so arithmetic
  // that wrapped would accept it; parse_pax stops at the third digit. Records with a NUL are built
  // with an explicit length and count it, leaving the NUL as their only fault.
  const struct {
    const char* what;
    std::string tar;
    const char* error;
  } cases[] = {
      {"end inside a header", member.substr(0, 100),
       "tar: unexpected end of archive inside a header"},
      {"end inside data", member.substr(0, 514),
       "tar: unexpected end of archive inside member data"},
      {"end inside a block after a zero block", member + std::string(600, '\0'),
       "tar: unexpected end of archive inside a header"},
      {"bad checksum", bad_checksum + std::string(1024, '\0'), "tar: header checksum mismatch"},
      {"zero block then a header", std::string(512, '\0') + member,
       "tar: non-zero block after a zero block"},
      {"invalid octal size", std::string(bad_size.begin(), bad_size.end()),
       "tar: invalid number in a header field"},
      {"an 8 in an octal mode",
       std::string(mode_eight.begin(), mode_eight.end()) + std::string(1024, '\0'),
       "tar: invalid number in a header field"},
      {"a 9 in an octal size",
       std::string(size_nine.begin(), size_nine.end()) + std::string(1024, '\0'),
       "tar: invalid number in a header field"},
      {"negative size", std::string(negative.begin(), negative.end()),
       "tar: negative size in a header"},
      {"size past 63 bits", std::string(overflow.begin(), overflow.end()),
       "tar: invalid number in a header field"},
      {"size past 64 bits", std::string(past64.begin(), past64.end()) + std::string(1024, '\0'),
       "tar: invalid number in a header field"},
      {"pax header larger than 1 MiB",
       TarBuilder().entry({.name = "x", .type = 'x', .size = (1 << 20) + 1}).bytes(),
       "tar: extended header larger than 1 MiB"},
      {"long name larger than 1 MiB",
       TarBuilder().entry({.name = "x", .type = 'L', .size = (1 << 20) + 1}).bytes(),
       "tar: extended header larger than 1 MiB"},
      {"long link larger than 1 MiB",
       TarBuilder().entry({.name = "x", .type = 'K', .size = (1 << 20) + 1}).bytes(),
       "tar: extended header larger than 1 MiB"},
      {"GNU long link and then the end",
       TarBuilder().entry({.name = "x", .type = 'K', .size = 2}, "a").zero_blocks().bytes(),
       "tar: archive ends after an extended header"},
      {"global header larger than 1 MiB",
       TarBuilder().entry({.name = "g", .type = 'g', .size = uint64_t{1} << 40}).bytes(),
       "tar: extended header larger than 1 MiB"},
      {"malformed pax record", TarBuilder().pax("8 path=a\n").file("f", "").bytes(),
       "tar: invalid pax extended header record"},
      {"pax path with a NUL",
       TarBuilder().pax(std::string("12 path=a\0b\n", 12)).file("f", "").bytes(),
       "tar: invalid pax extended header record"},
      {"pax linkpath with a NUL",
       TarBuilder()
           .pax(std::string("16 linkpath=a\0b\n", 16))
           .entry({.name = "l", .type = '2', .linkname = "t"})
           .bytes(),
       "tar: invalid pax extended header record"},
      {"pax sparse name with a NUL",
       TarBuilder().pax(std::string("23 GNU.sparse.name=a\0b\n", 23)).file("f", "").bytes(),
       "tar: invalid pax extended header record"},
      {"pax record length that wraps around 64 bits",
       TarBuilder().pax("18446744073709551646 path=abc\n").file("f", "").bytes(),
       "tar: invalid pax extended header record"},
      {"pax record length past the data", TarBuilder().pax("11 path=a\n").file("f", "").bytes(),
       "tar: invalid pax extended header record"},
      {"pax record with an empty key", TarBuilder().pax("9 =value\n").file("f", "").bytes(),
       "tar: invalid pax extended header record"},
      {"pax record whose last byte is not a newline",
       TarBuilder().pax("14 path=abcdeX").file("f", "").bytes(),
       "tar: invalid pax extended header record"},
      {"pax size past 2^63 - 1",
       TarBuilder().pax(payload::pax_record("size", "9223372036854775808")).file("f", "").bytes(),
       "tar: invalid pax extended header record"},
      {"pax size of 2^63 - 1 is read, then the data is missing",
       TarBuilder().pax(payload::pax_record("size", "9223372036854775807")).file("f", "").bytes(),
       "tar: unexpected end of archive inside member data"},
      {"extended header and then the end", TarBuilder().pax("10 path=a\n").zero_blocks().bytes(),
       "tar: archive ends after an extended header"},
      {"GNU long name and then the end", TarBuilder().long_name("a").zero_blocks().bytes(),
       "tar: archive ends after an extended header"},
      {"truncated pax data", TarBuilder().pax("10 path=a\n").bytes().substr(0, 515),
       "tar: unexpected end of archive inside member data"},
  };
  for (const auto& c : cases) {
    auto entries = read_all(c.tar);
    // Also guards the line below, as error() may be called only when there is no value.
    ASSERT_FALSE(entries) << c.what;
    EXPECT_EQ(entries.error(), c.error) << c.what;
  }
}

TEST(TarReader, PaxSizeGovernsTheData) {
  const std::string tar = TarBuilder()
                              .pax(payload::pax_record("size", "600"))
                              .raw([] {
                                // The header claims no data while the pax record says 600. If the
                                // header's size won, the block of 'z' that follows would be read
                                // as a header and fail its checksum. The raw data is 600 + 424 =
                                // 1024 bytes, two whole blocks.
                                payload::Block h = payload::encode_header({.name = "f", .size = 0});
                                return std::string(h.begin(), h.end());
                              }())
                              .raw(std::string(600, 'z') + std::string(424, '\0'))
                              .file("next", "n")
                              .zero_blocks()
                              .bytes();
  auto entries = read_all(tar);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->at(0).content, std::string(600, 'z'));
  // Shows that the fill is worked out from the pax size as well: 424 bytes, after which the next
  // header is found.
  EXPECT_EQ(entries->at(1).name, "next");
}

TEST(TarReader, SkipsUnreadContent) {
  MemorySource source(
      TarBuilder().file("a", std::string(5000, 'a')).file("b", "bee").zero_blocks().bytes(), 333);
  TarReader reader(source);
  Entry entry;
  ASSERT_TRUE(*reader.next(entry));
  // Takes 10 of the 5000 bytes. The following next() has to skip the other 4990 and then 120 of
  // fill, across many pieces of 333. It also ends the validity of this span, so nothing may read
  // its bytes after that.
  auto first = reader.read_chunk(10);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 10u);
  ASSERT_TRUE(*reader.next(entry));
  EXPECT_EQ(entry.name, "b");
  // One call is enough only because the three bytes lie within one piece; read_chunk never joins
  // pieces, and with a chunk of 1 it would return "b" alone.
  auto chunk = reader.read_chunk();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(std::string(chunk->begin(), chunk->end()), "bee");
  EXPECT_FALSE(*reader.next(entry));
  // The first false set ended_, so this call returns at once without touching the source.
  EXPECT_FALSE(*reader.next(entry));  // and stays at the end
}

}  // namespace
}  // namespace fenu
