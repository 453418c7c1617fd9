#include "decide/changelog.h"

#include <gtest/gtest.h>

#include <string>

#include "decide/testdata.h"

namespace fenu::decide {
namespace {

using fixtures::error_of;
using fixtures::fixture;

// Debian policy's version: the epoch (digits before the first colon) and
// the revision (after the last hyphen) go; a version without a hyphen has
// no revision, and a hyphen inside the upstream part stays.
TEST(UpstreamVersion, AsDebianPolicyReadsIt) {
  const struct {
    const char* debian;
    const char* upstream;
  } rows[] = {
      {"2.2.16-1", "2.2.16"},
      {"1:2.2.15-3", "2.2.15"},
      {"10:2.2.15-3", "2.2.15"},
      {"2.2.16-rc1-1", "2.2.16-rc1"},
      {"2.2.16-1+deb12u1", "2.2.16"},
      {"2.2.16-0ubuntu1", "2.2.16"},
      {"2.2.16", "2.2.16"},
      {"1:2.2.16", "2.2.16"},
      {"2.2.16~rc1-1", "2.2.16~rc1"},
      // Not an epoch: it stays, and the form check refuses it.
      {"a:2.2.16-1", "a:2.2.16"},
      {":2.2.16-1", ":2.2.16"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(upstream_version(row.debian), row.upstream) << row.debian;
  }
}

TEST(VersionForm, LettersDigitsAndFourMarksFromADigit) {
  for (const char* good : {"2.2.16", "2.2.16-rc1", "2.2.16~rc1", "2.2.16+dfsg", "0", "1a"}) {
    EXPECT_TRUE(is_version_form(good)) << good;
  }
  for (const char* bad : {"", "v2.2.16", "2.2.16\n", "2.2;16", "2.2\"16", "2.$(id)", "2.2.16/x",
                          " ", "1:2.2.16", "2.5\r.9", "2.2.16 ", "-1", "2_2"}) {
    EXPECT_FALSE(is_version_form(bad)) << bad;
  }
}

// The first entry's heading, from real changelogs' first lines.
TEST(ChangelogHead, SourceAndVersionOfTheFirstEntry) {
  const struct {
    const char* file;
    const char* source;
    const char* version;
    size_t line;
  } rows[] = {
      {"fenu-2.2.16-1", "fenu", "2.2.16-1", 1},
      {"fenu-epoch", "fenu", "1:2.2.15-3", 1},
      {"fenu-carriage-return", "fenu", "2.5\r.9-1", 1},
      {"fenu-crlf", "fenu", "2.2.16-1", 1},
      {"blank-lines-first", "fenu", "2.2.14-2", 4},
      {"git-buildpackage", "git-buildpackage", "0.9.39", 1},
      {"matrix-synapse-py3", "matrix-synapse-py3", "1.98.0", 1},
  };
  for (const auto& row : rows) {
    auto head = changelog_head(fixture("changelogs/" + std::string(row.file)), "CL");
    ASSERT_TRUE(head) << row.file << ": " << head.error().message;
    EXPECT_EQ(head->source, row.source) << row.file;
    EXPECT_EQ(head->version, row.version) << row.file;
    EXPECT_EQ(head->line, row.line) << row.file;
  }
}

// What is no heading is named with the file and the line.
TEST(ChangelogHead, NamesTheFileAndLineOfWhatIsNoHeading) {
  const struct {
    const char* file;
    const char* message;
  } rows[] = {
      {"no-parentheses",
       "CL, line 1: the first entry does not start \"SOURCE (VERSION)\": fenu 2.2.16-1 unstable; "
       "urgency=medium"},
      {"indented",
       "CL, line 1: the first entry does not start \"SOURCE (VERSION)\":   fenu (2.2.16-1) "
       "unstable; urgency=medium"},
      {"empty", "CL holds no entry"},
      {"blank", "CL holds no entry"},
  };
  for (const auto& row : rows) {
    auto head = changelog_head(fixture("changelogs/" + std::string(row.file)), "CL");
    ASSERT_FALSE(head) << row.file;
    EXPECT_EQ(head.error().message, row.message);
  }
  EXPECT_EQ(error_of(changelog_head("fenu ()\n", "CL")),
            "CL, line 1: the first entry does not start \"SOURCE (VERSION)\": fenu ()");
  EXPECT_EQ(error_of(changelog_head("fenu (1.0\n", "CL")),
            "CL, line 1: the first entry does not start \"SOURCE (VERSION)\": fenu (1.0");
}

// The first entry's date, from its trailer, as dpkg-parsechangelog gives
// its Timestamp; none where the entry has no trailer; a trailer of another
// form, or a date that is none, named with the file and the line.
TEST(ChangelogDate, TheFirstEntrysTrailer) {
  const struct {
    std::string text;
    std::string said;  // "SECONDS at line N", "none: WHY" or the error
  } rows[] = {
      {fixture("changelogs/fenu-2.2.16-1"), "1789988260 at line 5"},
      {fixture("changelogs/blank-lines-first"), "1789988260 at line 8"},
      {fixture("changelogs/fenu-carriage-return"), "1789988260 at line 5"},
      {fixture("changelogs/git-buildpackage"), "1717228800 at line 5"},
      {fixture("changelogs/matrix-synapse-py3"), "1702382400 at line 5"},
      // CRLF lines, a zone west of Greenwich, no day's name, one space
      // before the date, trailing blanks.
      {"a (1) u; urgency=low\r\n\r\n  * x\r\n\r\n -- M <m@e>  Sun, 29 Feb 2004 23:30:00 -0130\r\n",
       "1078102800 at line 5"},
      {"a (1) u\n -- M <m@e> 1 Jan 1970 00:00:00 +0000 \t\n", "0 at line 2"},
      // Only the first entry's counts: the next heading ends it.
      {"a (2) u\n\n  * x\n\nb (1) u\n\n -- M <m@e>  Mon, 21 Sep 2026 10:57:40 +0000\n",
       "none: CL's first entry has no trailer line"},
      {fixture("changelogs/fenu-crlf"), "none: CL's first entry has no trailer line"},
      {"", "none: CL holds no entry"},
      {"a (1) u\n --M <m@e>  Mon, 21 Sep 2026 10:57:40 +0000\n",
       "CL, line 2: the first entry's trailer is not \" -- NAME <EMAIL>  DAY, DD MON YYYY "
       "HH:MM:SS +ZZZZ\":  --M <m@e>  Mon, 21 Sep 2026 10:57:40 +0000"},
      {"a (1) u\n -- M m@e  Mon, 21 Sep 2026 10:57:40 +0000\n",
       "CL, line 2: the first entry's trailer is not \" -- NAME <EMAIL>  DAY, DD MON YYYY "
       "HH:MM:SS +ZZZZ\":  -- M m@e  Mon, 21 Sep 2026 10:57:40 +0000"},
      {"a (1) u\n -- M <m@e>\n",
       "CL, line 2: the first entry's trailer is not \" -- NAME <EMAIL>  DAY, DD MON YYYY "
       "HH:MM:SS +ZZZZ\":  -- M <m@e>"},
  };
  for (const auto& row : rows) {
    auto date = changelog_date(row.text, "CL");
    std::string said;
    if (!date) {
      said = date.error().message;
    } else if (date->seconds) {
      said = std::to_string(*date->seconds) + " at line " + std::to_string(date->line);
    } else {
      said = "none: " + date->none;
    }
    EXPECT_EQ(said, row.said) << row.text;
  }
  // Dates that are none: each part out of its form or its range.
  for (const char* bad : {"Mon, 21 Sep 26 10:57:40 +0000", "Mon, 21 Sept 2026 10:57:40 +0000",
                          "Mon 21 Sep 2026 10:57:40 +0000", "Mon, 21 Sep 2026 10:57 +0000",
                          "Mon, 21 Sep 2026 10:57:40 UTC", "Mon, 21 Sep 2026 10:57:40 +00",
                          "Mon, 30 Feb 2026 10:57:40 +0000", "Mon, 29 Feb 2100 10:57:40 +0000",
                          "Mon, 0 Sep 2026 10:57:40 +0000", "Mon, 21 Sep 2026 24:00:00 +0000",
                          "Mon, 21 Sep 2026 10:60:00 +0000", "Mon, 21 Sep 2026 10:57:40 +0000 x",
                          "", "Mon, 21 sep 2026 10:57:40 +0000"}) {
    auto date = changelog_date("a (1) u\n -- M <m@e>  " + std::string(bad) + "\n", "CL");
    EXPECT_EQ(error_of(date), "CL, line 2: the first entry's date \"" + std::string(bad) +
                                  "\" is not a date of the form \"DAY, DD MON YYYY HH:MM:SS "
                                  "+ZZZZ\"");
  }
}

TEST(Shown, WritesOutWhatWouldBreakTheLine) { EXPECT_EQ(shown("a\rb\nc\td"), "a\\rb\\nc\\td"); }

}  // namespace
}  // namespace fenu::decide
