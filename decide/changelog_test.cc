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

TEST(Shown, WritesOutWhatWouldBreakTheLine) { EXPECT_EQ(shown("a\rb\nc\td"), "a\\rb\\nc\\td"); }

}  // namespace
}  // namespace fenu::decide
