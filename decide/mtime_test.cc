/*
 * Checks how the single time for a packed tree's members, and the manual's date, are picked from
 * their possible sources, and how the newest member of a tree on disk is found. The first test
 * feeds rows of in-memory inputs to decide_times; a helper flattens either outcome, times or
 * refusal, into one string, so wording and numbers are compared together. A counting lambda takes
 * the place of the tree walk, which shows when the walk is asked for at all. The second test makes
 * real files with times set by hand and calls payload::newest_time directly.
 */
#include "decide/mtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "decide/testdata.h"
#include "payload/tree.h"
#include "testutil/testutil.h"

namespace fenu::decide {
namespace {

using fixtures::fixture;

// What the configuration makes of the times, as one text: the members'
// time, the manual's and what is said, or the refusal and its -U.
std::string transcript(const std::expected<Times, Refusal>& decided) {
  // A refusal becomes text of its own, so one string comparison covers both outcomes. The rows
  // show its two forms: "refused -UNAME: ..." where a given setting is at fault, and "refused:
  // ..." where a changelog's date is.
  if (!decided) return fixtures::refused(decided.error());
  // The two times are printed apart because they can differ: a ready payload with payload_first
  // 1600000000 gives "1789988260, manual 1600000000".
  std::string out =
      std::to_string(decided->members) + ", manual " + std::to_string(decided->manual);
  // A row whose text has no "-- " part therefore also checks that nothing is said, as for a ready
  // payload or a tag.
  if (decided->said) out += "\n-- " + decided->said->text;
  return out;
}

// The tree's changelog: `text`, or none ("/t has no debian/changelog").
Changelog changelog_of(std::optional<std::string> text) {
  // Braced initialisers run left to right, so `text` is tested after it was moved from. The test
  // still holds: a moved-from std::optional stays engaged, and only the string inside it is left
  // unspecified.
  return {"/t/debian/changelog", std::move(text), text ? "" : "/t has no debian/changelog"};
}

// An entry with a heading and a change but no " -- " line has no date to read. That is no refusal,
// unlike a date that is there and malformed: the choice passes on to the newest member.
constexpr const char* kNoTrailer = "acme (1.0-1) unstable; urgency=low\n\n  * x\n";

// The rows go from the sources that win, through the fallbacks, to the refusals. Each is run on
// fresh inputs, so their order does not matter to the result.
TEST(Times, EachSourceInItsTurn) {
  struct Row {
    const char* why;
    std::string mtime, epoch;
    // Two levels of empty: std::nullopt in a row means no tree is packed, while
    // std::optional<std::string>() means a tree that has no changelog.
    std::optional<std::optional<std::string>> tree;  // a tree and its changelog's text, if any
    // Rows whose time comes from elsewhere put 5 here, a value that would show in the transcript
    // if the walk were used wrongly.
    std::optional<int64_t> newest;                   // the tree's newest member
    std::optional<int64_t> payload_first;
    std::string transcript;
  };
  // The first row ties this fixture to kStandInTime: its first entry's date must equal the
  // constant, so the two have to change together.
  const std::string stand_in = fixture("changelogs/fenu-2.2.16-1");
  const Row rows[] = {
      {"the stand-in's changelog gives its constant",
       "",
       "",
       stand_in,
       5,
       {},
       "1789988260, manual 1789988260\n-- FENU_MTIME: every member is dated 1789988260 "
       "(2026-09-21 10:57:40 UTC), the date of the first entry of /t/debian/changelog (line 5)"},
      {"another changelog, its own",
       "",
       "",
       fixture("changelogs/git-buildpackage"),
       5,
       {},
       "1717228800, manual 1717228800\n-- FENU_MTIME: every member is dated 1717228800 "
       "(2024-06-01 08:00:00 UTC), the date of the first entry of /t/debian/changelog (line 5)"},
      {"FENU_MTIME over everything",
       "86400",
       "1700000000",
       stand_in,
       5,
       {},
       "86400, manual 86400\n-- FENU_MTIME: every member is dated 86400 (1970-01-02 00:00:00 "
       "UTC), as given"},
      {"SOURCE_DATE_EPOCH over the tree",
       "",
       "1700000000",
       stand_in,
       5,
       {},
       "1700000000, manual 1700000000\n-- FENU_MTIME: every member is dated 1700000000 "
       "(2023-11-14 22:13:20 UTC), SOURCE_DATE_EPOCH's, as kept in FENU_SOURCE_DATE_EPOCH"},
      {"the largest time a header holds",
       "8589934591",
       "",
       stand_in,
       5,
       {},
       "8589934591, manual 8589934591\n-- FENU_MTIME: every member is dated 8589934591 "
       "(2242-03-16 12:56:31 UTC), as given"},
      {"no changelog: the newest member",
       "",
       "",
       std::optional<std::string>(),
       1700000001,
       {},
       "1700000001, manual 1700000001\n-- FENU_MTIME: every member is dated 1700000001 "
       "(2023-11-14 22:13:21 UTC), the newest modification time among the members of /t when "
       "configured, as /t has no debian/changelog; give another with -DFENU_MTIME=SECONDS"},
      {"a first entry without a trailer: the newest member",
       "",
       "",
       kNoTrailer,
       1700000001,
       {},
       "1700000001, manual 1700000001\n-- FENU_MTIME: every member is dated 1700000001 "
       "(2023-11-14 22:13:21 UTC), the newest modification time among the members of /t when "
       "configured, as /t/debian/changelog's first entry has no trailer line; give another with "
       "-DFENU_MTIME=SECONDS"},
      {"nothing: the constant",
       "",
       "",
       std::optional<std::string>(),
       std::nullopt,
       {},
       "1789988260, manual 1789988260\n-- FENU_MTIME: every member is dated 1789988260 "
       "(2026-09-21 10:57:40 UTC), as /t has no debian/changelog and /t packs no member; give "
       "another with -DFENU_MTIME=SECONDS"},
      {"a member from before 1970: the constant",
       "",
       "",
       std::optional<std::string>(),
       -1,
       {},
       "1789988260, manual 1789988260\n-- FENU_MTIME: every member is dated 1789988260 "
       "(2026-09-21 10:57:40 UTC), as /t has no debian/changelog and its newest member's time, "
       "1969-12-31 23:59:59 UTC, is outside what a tar header holds; give another with "
       "-DFENU_MTIME=SECONDS"},
      {"a ready payload: the manual its first member's, nothing said",
       "",
       "",
       std::nullopt,
       {},
       1600000000,
       "1789988260, manual 1600000000"},
      {"a ready payload with FENU_MTIME: its members keep their time",
       "5",
       "",
       std::nullopt,
       {},
       1600000000,
       "5, manual 1600000000"},
      {"a ready payload without a time",
       "",
       "",
       std::nullopt,
       {},
       std::nullopt,
       "1789988260, manual 1789988260"},
      {"a tag: git archive dates it",
       "",
       "",
       std::nullopt,
       {},
       {},
       "1789988260, manual 1789988260"},
      {"FENU_MTIME not whole seconds",
       "86400.5",
       "",
       stand_in,
       5,
       {},
       "refused -UFENU_MTIME: FENU_MTIME must be whole seconds since 1970, 0 to 8589934591 (what "
       "a tar header holds), not \"86400.5\""},
      {"FENU_MTIME past what a header holds",
       "8589934592",
       "",
       stand_in,
       5,
       {},
       "refused -UFENU_MTIME: FENU_MTIME must be whole seconds since 1970, 0 to 8589934591 (what "
       "a tar header holds), not \"8589934592\""},
      {"SOURCE_DATE_EPOCH not whole seconds, even for a payload",
       "",
       "-1",
       std::nullopt,
       {},
       {},
       "refused -UFENU_SOURCE_DATE_EPOCH: SOURCE_DATE_EPOCH (kept as FENU_SOURCE_DATE_EPOCH) must "
       "be whole seconds since 1970, 0 to 8589934591 (what a tar header holds), not \"-1\""},
      {"a trailer's date that is none",
       "",
       "",
       "acme (1.0-1) unstable\n\n -- M <m@e>  Mon, 31 Sep 2026 10:57:40 +0000\n",
       5,
       {},
       "refused: /t/debian/changelog, line 3: the first entry's date \"Mon, 31 Sep 2026 10:57:40 "
       "+0000\" is not a date of the form \"DAY, DD MON YYYY HH:MM:SS +ZZZZ\". Mend it, or give "
       "the members' time with -DFENU_MTIME=SECONDS"},
      {"a trailer's date before 1970",
       "",
       "",
       "acme (1.0-1) unstable\n\n -- M <m@e>  Wed, 31 Dec 1969 23:59:59 +0000\n",
       5,
       {},
       "refused: /t/debian/changelog, line 3: the first entry's date, 1969-12-31 23:59:59 UTC, is "
       "outside what a tar header holds (1970 to 2242): give the members' time with "
       "-DFENU_MTIME=SECONDS"},
  };
  for (const Row& row : rows) {
    // Declared outside the `if` because the inputs hold only a pointer to it, which must still be
    // valid when decide_times runs.
    Changelog changelog;
    TimeInputs in{row.mtime, row.epoch};
    int asked = 0;
    // Without a tree, tree_changelog stays null and tree_newest an empty std::function, which is
    // how a ready payload or a tag is given.
    if (row.tree) {
      changelog = changelog_of(*row.tree);
      in.tree_changelog = &changelog;
      in.tree = "/t";
      in.tree_newest = [&]() -> Result<std::optional<int64_t>> {
        asked++;
        return row.newest;
      };
    }
    in.payload_first = row.payload_first;
    EXPECT_EQ(transcript(decide_times(in)), row.transcript) << row.why;
    // The tree is walked once, and only where nothing before it gives a time.
    bool given_before = false;
    // The expected number of walks is read from the expected text: each of these phrases marks a
    // result settled before the walk. Rewording a message in the rows means looking at this list
    // too.
    for (const char* before :
         {"as given", "FENU_SOURCE_DATE_EPOCH", "the date of the first entry", "refused"})
      given_before = given_before || row.transcript.find(before) != std::string::npos;
    // A tree without a changelog gives 1, one dated by FENU_MTIME 86400 gives 0, and a ready
    // payload gives 0 because it has no tree. A refused changelog date must not lead to a walk
    // either.
    EXPECT_EQ(asked, row.tree && !given_before ? 1 : 0) << row.why;
  }

  // A tree whose members cannot be read: the constant, saying why.
  const Changelog none = changelog_of(std::nullopt);
  TimeInputs unreadable{"", ""};
  unreadable.tree_changelog = &none;
  unreadable.tree = "/t";
  // A failed walk is not a refusal: its error is quoted in brackets and the constant is used.
  unreadable.tree_newest = []() -> Result<std::optional<int64_t>> { return fail("/t/a: denied"); };
  EXPECT_EQ(transcript(decide_times(unreadable)),
            "1789988260, manual 1789988260\n-- FENU_MTIME: every member is dated 1789988260 "
            "(2026-09-21 10:57:40 UTC), as /t has no debian/changelog and its members' times "
            "cannot be read (/t/a: denied); give another with -DFENU_MTIME=SECONDS");
}

// The tree's newest time is of what the pack packs: directories, files
// and links (their own time, not their target's) at any depth, never
// what is under a .git.
TEST(Times, TheTreesNewestMemberAsThePackWalksIt) {
  fenu::testing::TempDir dir;
  const std::string tree = dir / "tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  // An empty tree has no newest time, which is a value and not an error. The tree's own directory
  // does not count as a member.
  EXPECT_EQ(payload::newest_time(tree).value(), std::nullopt);
  ASSERT_EQ(mkdir((tree + "/a").c_str(), 0755), 0);
  // The .git is put below /a and not at the top, so that the check covers one at depth.
  ASSERT_EQ(mkdir((tree + "/a/.git").c_str(), 0755), 0);
  fenu::testing::write_file(tree + "/a/b", "b");
  fenu::testing::write_file(tree + "/a/.git/HEAD", "newest, but never packed");
  fenu::testing::write_file(dir / "target", "newer, but not a member");
  // The link resolves from tree/a to the target beside the tree, which exists, so following it
  // would yield the target's time and be noticed.
  ASSERT_EQ(symlink("../../target", (tree + "/a/link").c_str()), 0);
  // AT_SYMLINK_NOFOLLOW dates the link itself; without it the call would date the target. Access
  // and modification time get the same value.
  auto date = [](const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  };
  // Dates are set only after everything is created, since adding an entry to a directory renews
  // that directory's time. What must not count (.git, its HEAD, the target, the root) gets 8000 or
  // 9000, above every real member.
  ASSERT_TRUE(date(tree + "/a/b", 3000) && date(tree + "/a/link", 1000) &&
              date(tree + "/a", 2000) && date(tree + "/a/.git/HEAD", 9000) &&
              date(tree + "/a/.git", 9000) && date(dir / "target", 8000) && date(tree, 9000));
  // The file wins with 3000 over the directory's 2000 and the link's 1000. The next two steps
  // raise the link and then the directory above it, so each kind is the newest once.
  EXPECT_EQ(payload::newest_time(tree).value(), 3000);
  ASSERT_TRUE(date(tree + "/a/link", 4000));
  EXPECT_EQ(payload::newest_time(tree).value(), 4000);
  ASSERT_TRUE(date(tree + "/a", 5000));
  EXPECT_EQ(payload::newest_time(tree).value(), 5000);
  // A path that does not exist is an error, unlike the empty tree above.
  EXPECT_FALSE(payload::newest_time(dir / "none"));
}

}  // namespace
}  // namespace fenu::decide
