#include "payload/check.h"

#include <gtest/gtest.h>

#include "payload/tar_writer.h"
#include "testutil/archives.h"

namespace fenu::payload {
namespace {

using testing::TarBuilder;

Result<> check_tar(const TarBuilder& tar, Rules rules = Rules::kLinux) {
  const std::string payload = testing::gzip(tar.bytes());
  return check({reinterpret_cast<const unsigned char*>(payload.data()), payload.size()}, rules);
}

std::string message(const Result<>& r) { return r ? "(passed)" : r.error().message; }

// A small tree that any rules write whole: the checks below add to it.
TarBuilder tree() {
  TarBuilder tar;
  tar.entry({.name = "pax_global_header", .type = 'g', .size = 10}, "10 a=bcde\n");
  tar.dir("docs/").file("docs/README", "read me\n").file("build.sh", "#!/bin/sh\n", 0775);
  return tar;
}

TEST(PayloadCheck, PassesWhatIsWrittenWholeAndAsItIs) {
  EXPECT_EQ(message(check_tar(tree().zero_blocks())), "(passed)");
  EXPECT_EQ(message(check_tar(tree().zero_blocks(), Rules::kWindows)), "(passed)");
  // A directory again, or as a parent of a file written later, loses nothing.
  EXPECT_EQ(
      message(check_tar(tree().dir("docs/").dir("./docs").file("docs/more", "").zero_blocks())),
      "(passed)");
}

// Members that the executable would write as something other than what
// they are: each is named, with its kind.
TEST(PayloadCheck, NamesMembersOfOtherKinds) {
  TarBuilder tar = tree();
  tar.entry({.name = "link", .type = '2', .linkname = "build.sh"})
      .entry({.name = "hard", .type = '1', .linkname = "build.sh"})
      .entry({.name = "dev/char", .type = '3'})
      .entry({.name = "dev/block", .type = '4'})
      .entry({.name = "fifo", .type = '6'})
      .entry({.name = "odd", .type = 'Z'})
      .zero_blocks();
  EXPECT_EQ(message(check_tar(tar)),
            "the executable would write these members as regular files, not as what they are:\n"
            "  \"link\": a symbolic link\n"
            "  \"hard\": a hard link\n"
            "  \"dev/char\": a character device\n"
            "  \"dev/block\": a block device\n"
            "  \"fifo\": a FIFO\n"
            "  \"odd\": of type \"Z\"");
}

// Names that clean to the same path: written in turn, the last one would be
// all that is left.
TEST(PayloadCheck, NamesMembersWrittenOverEarlierOnes) {
  const struct {
    TarBuilder tar;
    const char* message;
  } cases[] = {
      {tree().file("a.txt", "1").file("./a.txt", "2").file("x/../a.txt", "3").zero_blocks(),
       "the executable would write these members over an earlier one, which would be lost:\n"
       "  \"./a.txt\", the same path as \"a.txt\"\n"
       "  \"x/../a.txt\", the same path as \"a.txt\""},
      {tree().dir("build.sh/").zero_blocks(),
       "the executable would write these members over an earlier one, which would be lost:\n"
       "  \"build.sh/\", the same path as \"build.sh\""},
      {tree().file("docs//", "").zero_blocks(),
       "the executable would write these members over an earlier one, which would be lost:\n"
       "  \"docs//\", the same path as \"docs/\""},
  };
  for (const auto& c : cases) EXPECT_EQ(message(check_tar(c.tar)), c.message);
}

TEST(PayloadCheck, RefusesAPayloadWithoutFiles) {
  const char* none = "the executable would write no file: this payload holds none";
  EXPECT_EQ(message(check_tar(TarBuilder().zero_blocks())), none);
  EXPECT_EQ(message(check_tar(TarBuilder())), none);
  EXPECT_EQ(message(check_tar(TarBuilder().dir("./").dir("a/").dir("a/b/").zero_blocks())), none);
  EXPECT_EQ(message(check_tar(TarBuilder().dir("./").zero_blocks(), Rules::kWindows)),
            "the Windows executable would write no file: this payload holds none");
}

// GNU's sparse members in every form tar writes them: written from their
// content they would be another file, so the executable refuses them, and
// the check with its message.
TEST(PayloadCheck, RefusesSparseMembers) {
  const struct {
    const char* what;
    TarBuilder tar;
    const char* name;
  } cases[] = {
      {"pax 1.0: the map in the data, a made-up name in the header",
       tree()
           .pax(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                pax_record("GNU.sparse.name", "sparse.bin") +
                pax_record("GNU.sparse.realsize", "1048580"))
           .file("GNUSparseFile.28873/sparse.bin", std::string(1536, 'x'))
           .zero_blocks(),
       "sparse.bin"},
      {"pax 0.1",
       tree()
           .pax(pax_record("GNU.sparse.size", "1048580") + pax_record("GNU.sparse.numblocks", "1") +
                pax_record("GNU.sparse.map", "1048576,4") + pax_record("path", "s.bin"))
           .file("GNUSparseFile.1/s.bin", "data")
           .zero_blocks(),
       "s.bin"},
      {"pax 0.0",
       tree()
           .pax(pax_record("GNU.sparse.size", "8") + pax_record("GNU.sparse.offset", "4") +
                pax_record("GNU.sparse.numbytes", "4"))
           .file("zero.bin", "data")
           .zero_blocks(),
       "zero.bin"},
      {"old GNU, type S",
       tree().entry({.name = "old.bin", .type = 'S', .size = 4}, "data").zero_blocks(), "old.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(check_tar(c.tar)),
              std::string("the executable would refuse this payload: unsupported sparse archive "
                          "member \"") +
                  c.name + "\"")
        << c.what;
  }
}

// The Windows rules: one case table, the project's own, whatever the
// machine's C library says.
TEST(PayloadCheck, WindowsRulesFoldCaseByTheProjectsTable) {
  const struct {
    TarBuilder tar;
    const char* message;
  } cases[] = {
      {tree().file("caf\xc3\xa9", "").file("CAF\xc3\x89", "").zero_blocks(),
       "the Windows executable would refuse this payload: archive path \"CAF\xc3\x89\" differs "
       "only "
       "in letter case from \"caf\xc3\xa9\", written before: both would be one file here"},
      {tree().file("\xcf\x83.txt", "").file("\xcf\x82.txt", "").zero_blocks(),
       "the Windows executable would refuse this payload: archive path \"\xcf\x82.txt\" differs "
       "only "
       "in letter case from \"\xcf\x83.txt\", written before: both would be one file here"},
      {tree().file("A", "").file("\xc5\x81", "").zero_blocks(), "(passed)"},
      {tree().file("src/aux.c", "").zero_blocks(),
       "the Windows executable would refuse this payload: unsafe archive path \"src/aux.c\""},
  };
  for (const auto& c : cases) EXPECT_EQ(message(check_tar(c.tar, Rules::kWindows)), c.message);
  // The Linux executable writes each of them as it is.
  for (const auto& c : cases) EXPECT_EQ(message(check_tar(c.tar)), "(passed)");
}

}  // namespace
}  // namespace fenu::payload
