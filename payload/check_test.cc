#include "payload/check.h"

#include <gtest/gtest.h>

#include <string>

#include "payload/tar_writer.h"
#include "testutil/archives.h"
#include "text/utf16.h"

namespace fenu::payload {
namespace {

using testing::TarBuilder;

Findings check_tar(const TarBuilder& tar, Rules rules = Rules::kLinux) {
  const std::string payload = testing::gzip(tar.bytes());
  return check({reinterpret_cast<const unsigned char*>(payload.data()), payload.size()}, rules,
               "fenu-source");
}

// What the check says, both kinds together: "(passed)" when nothing.
std::string message(const Findings& found) {
  if (found.passed()) return "(passed)";
  if (found.stops.empty()) return found.not_whole;
  if (found.not_whole.empty()) return found.stops;
  return found.stops + "\n" + found.not_whole;
}

// A small tree that any rules write whole: the checks below add to it.
TarBuilder tree() {
  TarBuilder tar;
  tar.entry({.name = "pax_global_header", .type = 'g', .size = 10}, "10 a=bcde\n");
  tar.dir("docs/").file("docs/README", "read me\n").file("build.sh", "#!/bin/sh\n", 0775);
  return tar;
}

// A member named `name` however long, through a pax path record.
TarBuilder& named(TarBuilder& tar, const std::string& name) {
  return tar.pax(pax_record("path", name)).file("long", "");
}

TEST(PayloadCheck, PassesWhatIsWrittenWholeAndAsItIs) {
  EXPECT_EQ(message(check_tar(tree().zero_blocks())), "(passed)");
  EXPECT_EQ(message(check_tar(tree().zero_blocks(), Rules::kWindows)), "(passed)");
  // A directory again, or as a parent of a file written later, loses nothing.
  EXPECT_EQ(
      message(check_tar(tree().dir("docs/").dir("./docs").file("docs/more", "").zero_blocks())),
      "(passed)");
  // Safe links are written as links (on Windows, files holding their
  // targets), long targets too.
  TarBuilder links = tree();
  links.entry({.name = "README", .type = '2', .linkname = "docs/README"})
      .entry({.name = "docs/up", .type = '2', .linkname = "../build.sh"})
      .entry({.name = "docs/here", .type = '2', .linkname = "."})
      .pax(pax_record("linkpath", std::string(4000, 'x')))
      .entry({.name = "long", .type = '2', .linkname = "short"})
      .zero_blocks();
  for (const Rules rules : {Rules::kLinux, Rules::kWindows})
    EXPECT_EQ(message(check_tar(links, rules)), "(passed)");
}

// Members that the executable would write as something other than what
// they are: each is named, with its kind.
TEST(PayloadCheck, NamesMembersOfOtherKinds) {
  TarBuilder tar = tree();
  tar.entry({.name = "hard", .type = '1', .linkname = "build.sh"})
      .entry({.name = "dev/char", .type = '3'})
      .entry({.name = "dev/block", .type = '4'})
      .entry({.name = "fifo", .type = '6'})
      .entry({.name = "odd", .type = 'Z'})
      .zero_blocks();
  EXPECT_EQ(message(check_tar(tar)),
            "the executable would write these members as regular files, not as what they are:\n"
            "  \"hard\": a hard link\n"
            "  \"dev/char\": a character device\n"
            "  \"dev/block\": a block device\n"
            "  \"fifo\": a FIFO\n"
            "  \"odd\": of type \"Z\"");
}

// Names that clean to the same path: written in turn, the last file would
// be all that is left. The executable writes them (it is not refused when it
// runs): the check says so apart from what it stops at.
TEST(PayloadCheck, NamesFilesWrittenOverEarlierOnes) {
  const Findings found = check_tar(
      tree().file("a.txt", "1").file("./a.txt", "2").file("x/../a.txt", "3").zero_blocks());
  EXPECT_EQ(found.stops, "");
  EXPECT_EQ(found.not_whole,
            "the executable would write these members over an earlier one, which would be lost:\n"
            "  \"./a.txt\", the same path as \"a.txt\"\n"
            "  \"x/../a.txt\", the same path as \"a.txt\"");
}

// The tree as the executable would make it: a member that needs a
// directory where an earlier member wrote a file, or a file where one made
// a directory (itself, or as the parent of another), stops the executable
// when it runs (mkdir: not a directory; open: is a directory), on Linux and
// Windows alike: each is named with the member before it.
TEST(PayloadCheck, WalksTheTreeAsTheExecutableMakesIt) {
  const struct {
    const char* what;
    TarBuilder tar;
    const char* stops;  // the line after the refusal's start
  } cases[] = {
      {"a member under a file", tree().file("a", "").file("a/b", "").zero_blocks(),
       "\"a/b\": a directory is needed at \"a\", where \"a\" was written as a file"},
      {"deeper under a file", tree().file("./x/y", "").dir("x/y/z/").zero_blocks(),
       "\"x/y/z/\": a directory is needed at \"x/y\", where \"./x/y\" was written as a file"},
      {"a directory over a file", tree().dir("build.sh/").zero_blocks(),
       "\"build.sh/\": a directory where \"build.sh\" was written as a file"},
      {"a file over a directory", tree().file("docs//", "").zero_blocks(),
       "\"docs//\": a file where \"docs/\" made a directory"},
      {"a file over a parent made for a member",
       tree().file("p/q/r", "").file("p/q", "").zero_blocks(),
       "\"p/q\": a file where \"p/q/r\" made a directory"},
  };
  for (const auto& c : cases) {
    for (const Rules rules : {Rules::kLinux, Rules::kWindows}) {
      const std::string executable =
          rules == Rules::kWindows ? "the Windows executable" : "the executable";
      EXPECT_EQ(message(check_tar(c.tar, rules)),
                executable + " would refuse this payload: " + c.stops)
          << c.what;
    }
  }
  // What is not in the way passes: a directory again, a file beside a
  // directory of a similar name, a file in a directory made by its parent.
  EXPECT_EQ(message(check_tar(
                tree().file("a/b", "").dir("a/").file("a.b", "").file("a/c/d", "").zero_blocks())),
            "(passed)");
}

// Every member refused is named, whatever rule refuses it, in archive
// order; members refused are not written, so they are in nobody's way.
TEST(PayloadCheck, NamesEveryMemberItRefuses) {
  TarBuilder tar = tree();
  tar.file("../up", "")
      .file("src/con.c", "")
      .file("/etc/passwd", "")
      .entry({.name = "old.bin", .type = 'S', .size = 4}, "data")
      .file("include/CON.h", "")
      .file("../up/under", "")
      .file("a/..", "")
      .file("README", "")
      .file("readme", "")
      .zero_blocks();
  EXPECT_EQ(message(check_tar(tar, Rules::kWindows)),
            "the Windows executable would refuse this payload, at each of these members:\n"
            "  unsafe archive path \"../up\"\n"
            "  unsafe archive path \"src/con.c\"\n"
            "  unsafe archive path \"/etc/passwd\"\n"
            "  unsupported sparse archive member \"old.bin\"\n"
            "  unsafe archive path \"include/CON.h\"\n"
            "  unsafe archive path \"../up/under\"\n"
            "  archive path \"a/..\" names the destination itself, not a file in it\n"
            "  archive path \"readme\" differs only in letter case from \"README\", written "
            "before: both would be one file here");
  EXPECT_EQ(message(check_tar(tar)),
            "the executable would refuse this payload, at each of these members:\n"
            "  unsafe archive path \"../up\"\n"
            "  unsafe archive path \"/etc/passwd\"\n"
            "  unsupported sparse archive member \"old.bin\"\n"
            "  unsafe archive path \"../up/under\"\n"
            "  archive path \"a/..\" names the destination itself, not a file in it");
}

// Names no file system takes: an element over 255 bytes, on either; a
// path too long for the system under the default destination: on Linux
// over 4,095 bytes (PATH_MAX) with fenu-source/ before it, on Windows over
// 32,767 UTF-16 units even with the destination in a drive's root,
// \\?\C:\fenu-source\ (19 units).
TEST(PayloadCheck, RefusesNamesNoFileSystemTakes) {
  const std::string element255(255, 'e');
  TarBuilder fits = tree();
  named(fits, "d/" + element255).zero_blocks();
  EXPECT_EQ(message(check_tar(fits)), "(passed)");
  EXPECT_EQ(message(check_tar(fits, Rules::kWindows)), "(passed)");
  TarBuilder over = tree();
  named(over, "d/" + element255 + "e/f").zero_blocks();
  for (const Rules rules : {Rules::kLinux, Rules::kWindows}) {
    EXPECT_EQ(check_tar(over, rules).stops.substr(check_tar(over, rules).stops.find(": \"") + 2),
              "\"d/" + element255 +
                  "e/f\": an element of 256 bytes, where file systems take "
                  "255 at most");
  }
  // Linux: fenu-source/ (12 bytes) and 4,083 bytes of name are the most;
  // 17 elements of 250 bytes are past it.
  std::string linux_longest;
  while (linux_longest.size() + 201 <= 4083) linux_longest += std::string(200, 'a') + "/";
  linux_longest += std::string(4083 - linux_longest.size(), 'b');
  std::string seventeen;
  for (char c = 'a'; c < 'a' + 17; c++) seventeen += (c > 'a' ? "/" : "") + std::string(250, c);
  const struct {
    std::string name;
    const char* linux_says;  // nullptr: passed
  } linux_cases[] = {
      {linux_longest, nullptr},
      {linux_longest + "b",
       "4096 bytes under the default destination (fenu-source/ and the name), "
       "where Linux takes 4095 at most"},
      {seventeen,
       "4278 bytes under the default destination (fenu-source/ and the name), "
       "where Linux takes 4095 at most"},
  };
  for (const auto& c : linux_cases) {
    TarBuilder tar = tree();
    named(tar, c.name).zero_blocks();
    EXPECT_EQ(message(check_tar(tar)),
              c.linux_says
                  ? "the executable would refuse this payload: \"" + c.name + "\": " + c.linux_says
                  : "(passed)")
        << c.name.size();
  }
  // Windows: 32,748 units of name with \\?\C:\fenu-source\ are the most.
  std::string longest;
  while (longest.size() + 201 <= 32748) longest += std::string(200, 'a') + "/";
  longest += std::string(32748 - longest.size(), 'b');
  TarBuilder at_limit = tree();
  named(at_limit, longest).zero_blocks();
  EXPECT_EQ(message(check_tar(at_limit, Rules::kWindows)), "(passed)");
  TarBuilder past = tree();
  named(past, longest + "b").zero_blocks();
  EXPECT_EQ(message(check_tar(past, Rules::kWindows)),
            "the Windows executable would refuse this payload: \"" + longest +
                "b\": 32768 UTF-16 units even in a drive's root (\\\\?\\C:\\fenu-source\\ and the "
                "name), where Windows takes 32767 at most");
  // Counted in UTF-16 units, not bytes: 11,341 units of 33,741 bytes (each
  // euro sign one unit and three bytes), well within Windows' bound.
  std::string euros;
  for (int i = 0; i < 131; i++) {
    for (int j = 0; j < 85; j++) euros += "\xe2\x82\xac";
    euros += "/";
  }
  for (int j = 0; j < 65; j++) euros += "\xe2\x82\xac";
  euros += "abcdefghij";
  ASSERT_EQ(euros.size(), 33741u);
  ASSERT_EQ(text::utf16_length(euros), 11341u);
  TarBuilder units = tree();
  named(units, euros).zero_blocks();
  EXPECT_EQ(message(check_tar(units, Rules::kWindows)), "(passed)");
}

// A payload of links alone holds files, as the executable writes them: a
// safe link passes, a hard link is refused for what it is, not for holding
// none.
TEST(PayloadCheck, NamesAPayloadOfLinksForWhatItIs) {
  EXPECT_EQ(message(check_tar(
                TarBuilder().entry({.name = "link", .type = '2', .linkname = "x"}).zero_blocks())),
            "(passed)");
  EXPECT_EQ(message(check_tar(
                TarBuilder().entry({.name = "hard", .type = '1', .linkname = "x"}).zero_blocks())),
            "the executable would write these members as regular files, not as what they are:\n"
            "  \"hard\": a hard link");
}

// Every unsafe link, and every member that would be written through a link
// written before, is named with the rule it breaks, and the way out said
// once; Linux and Windows alike, but for a target longer than Linux takes
// (on Windows the target is a file's content).
TEST(PayloadCheck, NamesEveryUnsafeLinkWithTheWayOut) {
  auto link = [](std::string name, std::string target) {
    return UstarFields{.name = std::move(name), .type = '2', .linkname = target};
  };
  TarBuilder tar = tree();
  tar.entry(link("etc", "/etc"))
      .entry(link("up", "../x"))
      .entry(link("p/q/s", "../../docs"))
      .entry(link("p/q/t", "s/../../../x"))
      .file("p/q/s/x", "")
      .entry(link("docs", "build.sh"))
      .pax(pax_record("linkpath", std::string(4096, 'l')))
      .entry(link("too-long", ""))
      .zero_blocks();
  const std::string members =
      " would refuse this payload, at each of these members:\n"
      "  unsafe symbolic link \"etc\" -> \"/etc\": an absolute target\n"
      "  unsafe symbolic link \"up\" -> \"../x\": the target leads out of the destination\n"
      "  unsafe symbolic link \"p/q/t\" -> \"s/../../../x\": \"..\" after a name in the target\n"
      "  archive path \"p/q/s/x\" is under the symbolic link \"p/q/s\", written before: it would "
      "be written through the link\n"
      "  \"docs\": a symbolic link where \"docs/\" made a directory\n";
  const std::string way_out =
      "A symbolic link is written only when its target is relative, its \"..\" elements come "
      "first, and it leads to a place inside the tree, and nothing is written at or under one: "
      "make each such link relative and inside the tree, or put what it points to in its place.";
  EXPECT_EQ(message(check_tar(tar)),
            "the executable" + members + "  \"too-long\" -> \"" + std::string(4096, 'l') +
                "\": a target of 4096 bytes, where Linux takes 4095 at most\n" + way_out);
  EXPECT_EQ(message(check_tar(tar, Rules::kWindows)), "the Windows executable" + members + way_out);
}

TEST(PayloadCheck, RefusesAPayloadWithoutFiles) {
  const char* none = "the executable would write no file: this payload holds none";
  EXPECT_EQ(message(check_tar(TarBuilder().zero_blocks())), none);
  EXPECT_EQ(message(check_tar(TarBuilder())), none);
  EXPECT_EQ(message(check_tar(TarBuilder().dir("./").dir("a/").dir("a/b/").zero_blocks())), none);
  EXPECT_EQ(message(check_tar(TarBuilder().dir("./").zero_blocks(), Rules::kWindows)),
            "the Windows executable would write no file: this payload holds none");
  // One the executable stops at is said to be that, not also to hold none.
  EXPECT_EQ(message(check_tar(TarBuilder().file("../up", "").zero_blocks())),
            "the executable would refuse this payload: unsafe archive path \"../up\"");
}

// Only zero fill after the archive's end: a second archive after the
// first, in a gzip member of its own, would be written by no one.
TEST(PayloadCheck, RefusesDataAfterTheEnd) {
  const std::string end(1024, '\0');
  const std::string first = tree().zero_blocks().bytes();
  for (const auto& [after, says] :
       {std::pair{std::string(8192, '\0'), "(passed)"},
        {TarBuilder().file("second.txt", "2").bytes() + end,
         "the executable would refuse this payload: tar: data after the end of the archive"}}) {
    const std::string payload = testing::gzip(first) + testing::gzip(after);
    EXPECT_EQ(
        message(check({reinterpret_cast<const unsigned char*>(payload.data()), payload.size()},
                      Rules::kLinux, "fenu-source")),
        says);
  }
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
