/*
 * Runs make_dist on real files in a temporary directory and compares the resulting tree, contents,
 * modes and error texts, then tests the source list as text. The fixture sets up two built files
 * with known digests, and last_release makes a first release for the tests that replace it or must
 * leave it alone. Its `before` listing holds names, so tests that care about content read the
 * files as well. Failure tests also look for the staging directory, since a leftover there would
 * be a fault even with dist/ intact.
 */
#include "decide/dist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "decide/read.h"
#include "decide/testdata.h"
#include "testutil/testutil.h"

namespace fenu::decide {
namespace {

using fenu::testing::exists;
using fenu::testing::list_tree;
using fenu::testing::permissions;
using fenu::testing::read_file;
using fenu::testing::TempDir;
using fenu::testing::write_file;
using fixtures::error_of;

// SHA-256 of "abc" and of nothing (FIPS 180-2's vectors).
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class Dist : public ::testing::Test {
 protected:
  // Only the input is made here: dist/ does not exist until a test makes it, so a first call of
  // make_dist takes the path for a new release.
  void SetUp() override {
    mkdir((dir / "built").c_str(), 0755);
    write_file(dir / "built/fenu-src-1-x86_64-linux", "abc", 0755);
    write_file(dir / "built/fenu-src.1", "");
    // Given in the opposite of sorted order, as '-' sorts before '.', so the tests of SHA256SUMS
    // show that make_dist sorts and does not just keep the order it was given.
    files = {dir / "built/fenu-src.1", dir / "built/fenu-src-1-x86_64-linux"};
    dist = dir / "dist";
  }
  // The last release, as a build made it.
  void last_release() {
    ASSERT_EQ(make_dist(dist, files).value(), "");
    // Written straight into dist/ and not through a signer, as the tests only need a signature
    // that can be recognised later. It comes before the listing, so `before` includes it.
    write_file(dist + "/SHA256SUMS.asc", "signed");
    before = list_tree(dist);
  }

  TempDir dir;
  std::vector<std::string> files;
  std::string dist;
  std::vector<std::string> before;
};

TEST_F(Dist, HoldsTheFilesAndTheirSumsAndNothingElse) {
  // Copied with their modes, whatever the umask of the build.
  const mode_t umask_was = umask(077);
  auto made = make_dist(dist, files);
  // Put back before the first assertion, which may leave the test early and would otherwise pass
  // the mask on to later tests.
  umask(umask_was);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(list_tree(dist),
            (std::vector<std::string>{"SHA256SUMS", "fenu-src-1-x86_64-linux", "fenu-src.1"}));
  // As sha256sum -c reads it, sorted by name.
  EXPECT_EQ(read_file(dist + "/SHA256SUMS"),
            std::string(kAbc) + "  fenu-src-1-x86_64-linux\n" + kEmpty + "  fenu-src.1\n");
  EXPECT_EQ(read_file(dist + "/fenu-src-1-x86_64-linux"), "abc");
  EXPECT_EQ(permissions(dist + "/fenu-src-1-x86_64-linux"), 0755u) << "executables stay so";
  EXPECT_EQ(permissions(dist + "/fenu-src.1"), 0644u);
  EXPECT_FALSE(exists(dist_staging(dist)));
  EXPECT_EQ(sha256_of_file(dist + "/fenu-src.1").value(), kEmpty);
}

// The last release, and anything else there (a hidden file, a directory,
// a signature of another SHA256SUMS), is replaced whole.
TEST_F(Dist, ReplacesTheLastReleaseWhole) {
  last_release();
  write_file(dist + "/.hidden", "x");
  mkdir((dist + "/sub").c_str(), 0755);
  write_file(dist + "/sub/file", "x");
  // The name stays and the content changes, so a listing alone could not tell the new file from
  // the old.
  write_file(dir / "built/fenu-src.1", "new page");
  ASSERT_TRUE(make_dist(dist, files));
  EXPECT_EQ(list_tree(dist),
            (std::vector<std::string>{"SHA256SUMS", "fenu-src-1-x86_64-linux", "fenu-src.1"}));
  EXPECT_EQ(read_file(dist + "/fenu-src.1"), "new page");
  EXPECT_FALSE(exists(dist_staging(dist)));
}

// A build that fails at any step leaves the last release as it was, and
// nothing beside it.
TEST_F(Dist, AFailedBuildLeavesTheLastRelease) {
  last_release();
  write_file(dir / "built/fenu-src.1", "new page");
  auto missing = files;
  // This file is never made. Its name sorts after the other two, so they are already copied when
  // opening it fails, and the staging directory has something in it to clean up.
  missing.push_back(dir / "built/notices.txt");
  auto made = make_dist(dist, missing);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "open " + dir.path() +
                                      "/built/notices.txt: No such file or directory\n" + dist +
                                      " is left as it was: the last release made");
  EXPECT_EQ(list_tree(dist), before);
  // Still empty: the "new page" written above reached only the staging copy.
  EXPECT_EQ(read_file(dist + "/fenu-src.1"), "");
  EXPECT_FALSE(exists(dist_staging(dist)));

  // A signing that fails: the last release, signed as it was.
  made = make_dist(dist, files, {}, [&](const std::string& staging) -> Result<> {
    EXPECT_EQ(read_file(staging + "/fenu-src.1"), "new page");
    EXPECT_TRUE(exists(staging + "/SHA256SUMS")) << "signed once SHA256SUMS is there";
    EXPECT_EQ(read_file(dist + "/fenu-src.1"), "") << "the last release is there while it signs";
    // A half-made signature file must disappear with the staging directory, which the check at the
    // end of the test covers.
    write_file(staging + "/SHA256SUMS.asc.new", "half");
    return fail("cannot sign");
  });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message,
            "cannot sign\n" + dist + " is left as it was: the last release made");
  EXPECT_EQ(list_tree(dist), before);
  EXPECT_EQ(read_file(dist + "/SHA256SUMS.asc"), "signed");
  EXPECT_FALSE(exists(dist_staging(dist)));
}

TEST_F(Dist, ASignatureMadeBesideIsPublishedWithIt) {
  last_release();
  ASSERT_TRUE(make_dist(dist, files, {}, [](const std::string& staging) -> Result<> {
    write_file(staging + "/SHA256SUMS.asc", "new signature");
    return {};
  }));
  EXPECT_EQ(read_file(dist + "/SHA256SUMS.asc"), "new signature");
  // Unsigned again: no signature of another SHA256SUMS stays.
  ASSERT_TRUE(make_dist(dist, files));
  EXPECT_FALSE(exists(dist + "/SHA256SUMS.asc"));
}

// What an interrupted build left beside dist/ is not published.
TEST_F(Dist, WhatAnInterruptedBuildLeftIsRemoved) {
  // A directory of this name would make mkdir fail with "File exists", so the build passes only if
  // the leftover is removed first.
  mkdir(dist_staging(dist).c_str(), 0755);
  write_file(dist_staging(dist) + "/stale", "x");
  ASSERT_TRUE(make_dist(dist, files));
  EXPECT_FALSE(exists(dist + "/stale"));
  EXPECT_FALSE(exists(dist_staging(dist)));
}

// dist/ as a symbolic link is refused, and what it leads to left alone.
TEST_F(Dist, ALinkIsNeverFollowed) {
  mkdir((dir / "elsewhere").c_str(), 0755);
  write_file(dir / "elsewhere/another-project", "keep");
  // The target is relative, and the message below repeats it as the link stores it, not as a
  // resolved path.
  ASSERT_EQ(symlink("elsewhere", dist.c_str()), 0);
  auto made = make_dist(dist, files);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message,
            dist +
                " is a symbolic link (to elsewhere), which the release is never written "
                "through, lest what it leads to be removed: remove the link (rm " +
                dist + "), and the next build makes " + dist + " a directory of its own");
  EXPECT_EQ(list_tree(dir / "elsewhere"), std::vector<std::string>{"another-project"});
  // lstat and not stat, to see that the link itself is still there and was not replaced by a
  // directory.
  struct stat st;
  ASSERT_EQ(lstat(dist.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(exists(dist_staging(dist)));
}

TEST_F(Dist, RefusesWhatCannotBeOne) {
  write_file(dist, "a file");
  EXPECT_EQ(error_of(make_dist(dist, files)),
            dist + " is not a directory: remove it, and the next build makes " + dist +
                " a directory of its own");
  EXPECT_EQ(read_file(dist), "a file");
  // What is at `dist` is judged before the names are, so the file has to go for the next calls to
  // reach the checks on names.
  unlink(dist.c_str());
  auto twice = files;
  twice.push_back(dir / "built/fenu-src.1");
  EXPECT_EQ(error_of(make_dist(dist, twice)), "two files of the release are named fenu-src.1");
  EXPECT_FALSE(exists(dist));
  // No such file was made in built/. The error is about the name and not about opening it, so the
  // refusal comes before any file is read.
  EXPECT_EQ(error_of(make_dist(dist, {dir / "built/SHA256SUMS"})),
            "the release cannot hold " + dir.path() + "/built/SHA256SUMS under its name");
}

// The libraries' sources the notices name, under sources/: each file once,
// however many notices name it, listed among the others, its mode kept.
TEST_F(Dist, TheLibrariesSourcesUnderSources) {
  mkdir((dir / "cache").c_str(), 0755);
  write_file(dir / "cache/glibc_2.36-8.dsc", "abc");
  // An unusual mode, to show that files under sources/ keep theirs and are not given a fixed one.
  write_file(dir / "cache/glibc_2.36.orig.tar.xz", "", 0600);
  const SourceFile dsc{"glibc_2.36-8.dsc", kAbc, dir / "cache/glibc_2.36-8.dsc"};
  const SourceFile orig{"glibc_2.36.orig.tar.xz", kEmpty, dir / "cache/glibc_2.36.orig.tar.xz"};
  // `orig` is given twice, as when two artifacts name the same file. With equal digests it is
  // copied and listed once.
  ASSERT_TRUE(make_dist(dist, files, {dsc, orig, orig}));
  EXPECT_EQ(list_tree(dist), (std::vector<std::string>{
                                 "SHA256SUMS", "fenu-src-1-x86_64-linux", "fenu-src.1", "sources/",
                                 "sources/glibc_2.36-8.dsc", "sources/glibc_2.36.orig.tar.xz"}));
  EXPECT_EQ(read_file(dist + "/SHA256SUMS"),
            std::string(kAbc) + "  fenu-src-1-x86_64-linux\n" + kEmpty + "  fenu-src.1\n" + kAbc +
                "  sources/glibc_2.36-8.dsc\n" + kEmpty + "  sources/glibc_2.36.orig.tar.xz\n");
  EXPECT_EQ(permissions(dist + "/sources/glibc_2.36.orig.tar.xz"), 0600u);
  EXPECT_EQ(permissions(dist + "/sources"), 0755u);
  // A release without them has no sources/ left.
  ASSERT_TRUE(make_dist(dist, files));
  EXPECT_FALSE(exists(dist + "/sources"));
}

// A source file that is not what the notices say of it, or that cannot be
// one, is not published: the last release stays.
TEST_F(Dist, RefusesASourceFileTheNoticesDoNotName) {
  last_release();
  mkdir((dir / "cache").c_str(), 0755);
  // As long as "abc", so only the digest can tell that it is not the file recorded in `changed`.
  write_file(dir / "cache/glibc_2.36-8.dsc", "abd");
  const SourceFile changed{"glibc_2.36-8.dsc", kAbc, dir / "cache/glibc_2.36-8.dsc"};
  auto made = make_dist(dist, files, {changed});
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with(
      changed.path +
      " is not the file the notices name as sources/glibc_2.36-8.dsc: its SHA-256 is "))
      << made.error().message;
  EXPECT_EQ(list_tree(dist), before);

  // Same name but another digest. The path does not exist, and `changed` still has the wrong
  // content, yet the error is about the clash: it is found before either file is opened.
  SourceFile other = changed;
  other.sha256 = kEmpty;
  other.path = dir / "elsewhere.dsc";
  made = make_dist(dist, files, {changed, other});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message,
            "two source packages carry different files named glibc_2.36-8.dsc (" + changed.path +
                ", " + other.path + ")");
  // The first two fail on the leading dot, the third on its slash, and the last for being empty.
  for (const char* name : {"../glibc.dsc", ".hidden", "a/b", ""}) {
    SourceFile bad{name, kAbc, changed.path};
    made = make_dist(dist, files, {bad});
    ASSERT_FALSE(made) << name;
    EXPECT_EQ(made.error().message,
              "the release cannot hold " + changed.path + " as sources/" + name)
        << name;
  }
  EXPECT_EQ(list_tree(dist), before);
}

// The list the notices command writes and the dist command reads.
TEST(SourceList, ReadAsWritten) {
  // The second path has a space in it, which must survive because only tabs separate the parts.
  const std::vector<SourceFile> files = {{"a.dsc", kAbc, "/c/a.dsc"},
                                         {"a.tar.xz", kEmpty, "/with space/a.tar.xz"}};
  const auto text = source_list(files);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(read_source_list(*text, "L").value(), files);
  EXPECT_EQ(read_source_list("", "L").value(), std::vector<SourceFile>{});
  const auto tab = source_list({{"a.dsc", kAbc, "/c/a\tb"}});
  ASSERT_FALSE(tab);
  EXPECT_EQ(tab.error().message, "the path /c/a\tb holds a tab or a newline: it cannot be listed");
  // In turn: a line with a single tab, a digest of 3 characters, and one of the right length, 63
  // hex digits and an "X", that is not all hex.
  const std::vector<std::string> bad_lines = {std::string(kAbc) + "\ta.dsc", "abc\ta.dsc\t/c/a.dsc",
                                              std::string(kAbc).substr(1) + "X\ta.dsc\t/c/a.dsc"};
  for (const std::string& bad : bad_lines) {
    auto read = read_source_list(*text + bad + "\n", "L");
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().message, "L, line 3: not \"SHA256\\tNAME\\tPATH\"") << bad;
  }
}

}  // namespace
}  // namespace fenu::decide
