/*
 * Checks the three ways of finding debian/changelog: from git's answers, in a work tree and in a
 * packed payload. Each result is flattened by said() into one string, so a row can compare either
 * the text or the exact reason there is none. The commit and payload tests run tables of inputs
 * held in memory, while the work tree test changes one temporary directory step by step, each step
 * relying on what the last one left.
 */
#include "decide/changelog_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testutil/archives.h"
#include "testutil/testutil.h"

namespace fenu::decide {
namespace {

// What the build says of a changelog: its text, or why there is none.
std::string said(const Changelog& changelog) {
  // The prefixes keep an empty changelog apart from a missing one, and a text from a reason with
  // the same words.
  return changelog.text ? "text " + *changelog.text : "none: " + changelog.none;
}

// git's answers at a commit: its ls-tree line names what debian/changelog
// is there, a directory or a link named as such, not as a git failure.
TEST(ChangelogAtCommit, AsGitsAnswersSayIt) {
  // The mode decides before the text is looked at: the symbolic link's row supplies "../NEWS" as
  // text and still gets none. With an empty entry git's error is ignored in favour of the plain
  // reason.
  const struct {
    const char* entry;
    std::optional<std::string> text;
    const char* error;
    const char* said;
  } rows[] = {
      {"100644 blob 0123456789abcdef0123456789abcdef01234567\tdebian/changelog\n",
       "fenu (1.0-1) unstable\n", "", "text fenu (1.0-1) unstable\n"},
      {"100755 blob 0123456789abcdef0123456789abcdef01234567\tdebian/changelog\n", "x", "",
       "text x"},
      {"", std::nullopt, "fatal: path 'debian/changelog' does not exist in 'abc'",
       "none: v2 has no debian/changelog"},
      {"040000 tree 0123456789abcdef0123456789abcdef01234567\tdebian/changelog\n", std::nullopt,
       "fatal: not a blob", "none: debian/changelog at v2 is a directory, not a changelog"},
      {"120000 blob 0123456789abcdef0123456789abcdef01234567\tdebian/changelog\n", "../NEWS", "",
       "none: debian/changelog at v2 is a symbolic link, not a changelog"},
      {"160000 commit 0123456789abcdef0123456789abcdef01234567\tdebian/changelog\n", std::nullopt,
       "", "none: debian/changelog at v2 is a submodule, not a changelog"},
      {"100644 blob 0123456789abcdef0123456789abcdef01234567\tdebian/changelog\n", std::nullopt,
       "fatal: unable to read 0123456",
       "none: debian/changelog at v2 cannot be read: fatal: "
       "unable to read 0123456"},
  };
  // Each of these is a valid answer, so the call must succeed even where there is no changelog;
  // only `none` says why.
  for (const auto& row : rows) {
    auto changelog = changelog_at_commit("v2", row.entry, "E", row.text, row.error);
    ASSERT_TRUE(changelog) << row.entry << changelog.error().message;
    EXPECT_EQ(changelog->where, "debian/changelog at v2");
    EXPECT_EQ(said(*changelog), row.said) << row.entry;
  }
  // In turn: another path, no space after the mode, a space where the tab belongs, and two lines.
  // Only trailing newlines are trimmed, so the one between the two lines remains and is refused.
  for (const char* malformed :
       {"100644 blob 0123\tdebian/other\n", "100644blob\n", "100644 blob 0123 debian/changelog\n",
        "100644 blob 0123\tdebian/changelog\n100644 blob 4567\tdebian/changelog\n"}) {
    auto changelog = changelog_at_commit("v2", malformed, "E", std::nullopt, "");
    ASSERT_FALSE(changelog) << malformed;
    EXPECT_TRUE(changelog.error().message.starts_with(
        "E, line 1: not git ls-tree's line for debian/changelog: "))
        << changelog.error().message;
  }
}

// The order of the steps matters, as debian/changelog is in turn absent, a directory, a link and a
// file.
TEST(ChangelogInTree, TheWorkTreesFile) {
  fenu::testing::TempDir dir;
  EXPECT_EQ(said(changelog_in_tree(dir.path())),
            "none: " + dir.path() + " has no debian/changelog");
  // An empty debian directory gives the same reason as none at all.
  mkdir((dir / "debian").c_str(), 0755);
  EXPECT_EQ(said(changelog_in_tree(dir.path())),
            "none: " + dir.path() + " has no debian/changelog");
  mkdir((dir / "debian/changelog").c_str(), 0755);
  EXPECT_EQ(said(changelog_in_tree(dir.path())),
            "none: " + dir.path() + "/debian/changelog is a directory, not a changelog");
  // Frees the name, or the symlink below would fail with EEXIST.
  rmdir((dir / "debian/changelog").c_str());
  // A link is carried as a link, not as what it leads to: no changelog, as
  // at a commit and in a payload, wherever it leads; and none under a
  // link to a directory either.
  std::ofstream(dir / "elsewhere") << "other (9.9-1) unstable; urgency=low\n";
  // The target is relative to debian/, so it resolves to the file just written: the link is
  // refused for being a link, not for dangling.
  ASSERT_EQ(symlink("../elsewhere", (dir / "debian/changelog").c_str()), 0);
  EXPECT_EQ(said(changelog_in_tree(dir.path())),
            "none: " + dir.path() + "/debian/changelog is a symbolic link, not a changelog");
  // Without this the stream would follow the link and write into `elsewhere`.
  unlink((dir / "debian/changelog").c_str());
  std::ofstream(dir / "debian/changelog") << "acme (4.5.6-2) unstable; urgency=low\n";
  const Changelog found = changelog_in_tree(dir.path());
  EXPECT_EQ(found.where, dir.path() + "/debian/changelog");
  EXPECT_EQ(said(found), "text acme (4.5.6-2) unstable; urgency=low\n");
  // The good changelog moves along and stays reachable through the new link. An lstat of the full
  // path follows a link in the middle of it, so this passes only because debian itself is looked
  // at first.
  ASSERT_EQ(rename((dir / "debian").c_str(), (dir / "packaging").c_str()), 0);
  ASSERT_EQ(symlink("packaging", (dir / "debian").c_str()), 0);
  EXPECT_EQ(said(changelog_in_tree(dir.path())),
            "none: " + dir.path() + " has no debian/changelog");
}

// A view, not a copy: the string has to outlive its use, as a temporary does within one full
// expression.
std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// A ready payload's changelog is the member the executable would write as
// debian/changelog, by whatever name the member has.
TEST(ChangelogInPayload, TheMemberWrittenAsDebianChangelog) {
  using fenu::testing::TarBuilder;
  const std::string head = "acme (4.5.6-2) unstable; urgency=low\n";
  // Names are compared once cleaned, so different spellings match. Of two matching members the
  // later replaces the earlier, "old" giving way to `head`. The member refused for its "../x" name
  // does not stop the reading, and a file below a directory called debian/changelog does not count
  // as the changelog.
  const struct {
    const char* what;
    TarBuilder tar;
    const char* said;
  } rows[] = {
      {"debian/changelog", TarBuilder().dir("debian/").file("debian/changelog", head),
       "text acme (4.5.6-2) unstable; urgency=low\n"},
      {"./debian/changelog",
       TarBuilder().dir("./").dir("./debian/").file("./debian/changelog", head),
       "text acme (4.5.6-2) unstable; urgency=low\n"},
      {"debian//changelog, after a global header",
       TarBuilder()
           .entry({.name = "pax_global_header", .type = 'g', .size = 10}, "10 a=bcde\n")
           .file("debian//changelog", head),
       "text acme (4.5.6-2) unstable; urgency=low\n"},
      {"the last of two",
       TarBuilder().file("debian/changelog", "old").file("./debian/changelog", head),
       "text acme (4.5.6-2) unstable; urgency=low\n"},
      {"none", TarBuilder().file("debian/control", head).file("changelog", head),
       "none: P has no debian/changelog"},
      {"a directory", TarBuilder().dir("debian/changelog/").file("debian/changelog/x", head),
       "none: debian/changelog in P is a directory, not a changelog"},
      {"past an unsafe member", TarBuilder().file("../x", "").file("debian/changelog", head),
       "text acme (4.5.6-2) unstable; urgency=low\n"},
  };
  // The rows are const, so each archive is finished in a copy before it is compressed.
  for (const auto& row : rows) {
    TarBuilder tar = row.tar;
    const std::string payload = fenu::testing::gzip(tar.zero_blocks().bytes());
    EXPECT_EQ(said(changelog_in_payload(bytes(payload), "P")), row.said) << row.what;
  }
  // The name is set before the bytes are read, so it is there even for a payload that cannot be
  // unpacked.
  EXPECT_EQ(changelog_in_payload(bytes("x"), "P").where, "the debian/changelog of P");
  // When reading fails with nothing found, the reader's own message is added to the reason.
  EXPECT_EQ(said(changelog_in_payload(bytes("not gzip"), "P")),
            "none: P has no debian/changelog that can be read: gzip: incorrect header check");
}

}  // namespace
}  // namespace fenu::decide
