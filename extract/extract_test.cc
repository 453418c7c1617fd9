#include "extract/extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <thread>

#include "extract/link.h"
#include "extract/quote.h"
#include "testutil/fault.h"
#include "testutil/testutil.h"

namespace fenu {
namespace {

using testing::TarBuilder;
using testing::TempDir;

// Every test runs with no umask, so that modes show exactly what was asked for.
class Extract : public ::testing::Test {
 protected:
  // umask() returns the mask it replaces, and that is the only way to learn the old one, so it is
  // kept here for TearDown().
  void SetUp() override { old_umask_ = umask(0); }
  void TearDown() override { umask(old_umask_); }

  // Extracts `tar` (gzipped here) into sandbox/dest.
  Result<> run(const std::string& tar) { return testing::extract_bytes(testing::gzip(tar), dest_); }
  // What the sandbox holds: nothing may appear outside dest.
  std::vector<std::string> sandbox() const { return testing::list_tree(sandbox_.path()); }

  // Declared before dest_, whose initializer reads it: members are initialized in the order of
  // their declaration.
  TempDir sandbox_;
  // Only a path at this point. A test that needs something in place first makes the directory
  // itself.
  const std::string dest_ = sandbox_ / "dest";

 private:
  mode_t old_umask_ = 0;
};

// The unsafe member stands between two good ones. "first" must be there afterwards and "after"
// must not, which shows that members are written as they are read and that the run stops at the
// refusal.
TEST_F(Extract, RefusesUnsafeNamesAndKeepsWhatCameBefore) {
  const struct {
    std::string name;
    const char* message;
  } cases[] = {
      {"/etc/x", R"(unsafe archive path "/etc/x")"},
      {"..", R"(unsafe archive path "..")"},
      {"../x", R"(unsafe archive path "../x")"},
      {"a/../../b", R"(unsafe archive path "a/../../b")"},
      {"a/b/../../../c/", R"(unsafe archive path "a/b/../../../c/")"},
      {"/", R"(unsafe archive path "/")"},
      {"//x/../y", R"(unsafe archive path "//x/../y")"},
      {"/a/..", R"(unsafe archive path "/a/..")"},  // the root's, not "."
      {"../\"q\"\t\xff\xe2\x80\x8b", R"(unsafe archive path "../\"q\"\t\xff\u200b")"},
  };
  // Files and directories are written by different Output calls, but the name is judged before
  // that choice, so both kinds must give the same message and leave the same tree.
  for (const bool as_directory : {false, true}) {
    for (const auto& c : cases) {
      // This hides the fixture's sandbox with one for this case alone; otherwise "first" from an
      // earlier case would satisfy the listing even if this run had not written it.
      TempDir sandbox;
      const std::string dest = sandbox / "dest";
      TarBuilder tar;
      tar.file("first", "1\n");
      if (as_directory) {
        tar.entry({.name = c.name, .type = '5'});
      } else {
        tar.file(c.name, "unsafe\n");
      }
      tar.file("after", "never\n").zero_blocks();
      auto r = testing::extract_bytes(testing::gzip(tar.bytes()), dest);
      // ASSERT rather than EXPECT, since calling error() on a Result that holds a value is
      // undefined behaviour.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.message);
      EXPECT_EQ(testing::list_tree(sandbox.path()),
                (std::vector<std::string>{"dest/", "dest/first"}))
          << c.name;
    }
  }
}

// A sparse member's content is its stored parts (with GNU's pax 1.0, a map
// of them first), not the file: refused by its real name, with nothing
// written for it, neither under the header's made-up name.
TEST_F(Extract, RefusesSparseMembersAndKeepsWhatCameBefore) {
  const std::string tar = TarBuilder()
                              .file("first", "1\n")
                              .pax(payload::pax_record("GNU.sparse.major", "1") +
                                   payload::pax_record("GNU.sparse.minor", "0") +
                                   payload::pax_record("GNU.sparse.name", "sparse.bin") +
                                   payload::pax_record("GNU.sparse.realsize", "1048580"))
                              .file("GNUSparseFile.28873/sparse.bin",
                                    "1\n1048576\n4\n" + std::string(500, '\0') + "data")
                              .file("after", "never\n")
                              .zero_blocks()
                              .bytes();
  auto r = run(tar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(unsupported sparse archive member "sparse.bin")");
  EXPECT_EQ(sandbox(), (std::vector<std::string>{"dest/", "dest/first"}));
  // One named as the destination itself is refused all the same, not
  // skipped as the destination.
  testing::remove_all(dest_);
  r = run(TarBuilder()
              .file("first", "1\n")
              .entry({.name = "./", .type = 'S', .size = 4}, "data")
              .zero_blocks()
              .bytes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(unsupported sparse archive member "./")");
}

TEST_F(Extract, OrdinaryOddNames) {
  auto r = run(TarBuilder()
                   .entry({.name = "pax_global_header", .type = 'g', .size = 10}, "10 a=bcde\n")
                   .dir("./")
                   .dir("d/..")
                   .file("..foo", "a")
                   .file("...", "b")
                   .file("a/./b//c", "c")
                   .file("x/y/../z", "d")
                   .file("./lead", "e")
                   .file("/../", "")  // cleans to "/": unsafe, but comes after what is checked
                   .zero_blocks()
                   .bytes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(unsafe archive path "/../")");
  EXPECT_EQ(sandbox(),
            (std::vector<std::string>{"dest/", "dest/...", "dest/..foo", "dest/a/", "dest/a/b/",
                                      "dest/a/b/c", "dest/lead", "dest/x/", "dest/x/z"}));
  EXPECT_EQ(testing::read_file(dest_ + "/a/b/c"), "c");
}

// A member named as the destination itself, "." or "a/..", which the
// executable cannot write: a directory so named is the destination, and
// is skipped; any other member stops the run, nothing written for it.
TEST_F(Extract, MembersNamedAsTheDestination) {
  for (const char* name : {".", "./", "a/..", "a/b/../..", "x/../."}) {
    for (const char type : {'0', '6'}) {
      auto r = run(TarBuilder()
                       .file("first", "1")
                       .dir(name)
                       .entry({.name = name, .type = type, .mode = 0644, .size = 5}, "never")
                       .file("after", "")
                       .zero_blocks()
                       .bytes());
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error().message, std::string("archive path \"") + name +
                                       "\" names the destination itself, not a file in it");
      EXPECT_EQ(sandbox(), (std::vector<std::string>{"dest/", "dest/first"})) << name;
      testing::remove_all(dest_);
    }
  }
}

TEST_F(Extract, ModesAndParents) {
  ASSERT_TRUE(run(TarBuilder()
                      .file("deep/er/f", "x", 0600)  // parents without members of their own
                      .file("setuid", "x", 04755)
                      .entry({.name = "dirmode/", .type = '5', .mode = 0700})
                      .entry({.name = "hard", .type = '1', .mode = 0644, .linkname = "setuid"})
                      .entry({.name = "fifo", .type = '6', .mode = 0644})
                      .zero_blocks()
                      .bytes()));
  const struct {
    const char* path;
    mode_t mode;
  } want[] = {{"", 0755},       {"deep", 0755},    {"deep/er", 0755}, {"deep/er/f", 0600},
              {"setuid", 0755}, {"dirmode", 0755}, {"hard", 0644},    {"fifo", 0644}};
  for (const auto& w : want) {
    const std::string path = dest_ + "/" + w.path;
    EXPECT_EQ(testing::permissions(path), w.mode) << w.path;
  }
  for (const char* other : {"hard", "fifo"}) {
    EXPECT_TRUE(testing::is_regular(dest_ + "/" + other)) << other;
    EXPECT_EQ(testing::read_file(dest_ + "/" + other), "") << other;
  }
}

// Every form the reader takes for a directory is made one, not a file.
TEST_F(Extract, DirectoriesOfEveryForm) {
  // The three forms are type '5', the old type '\0' with a name ending in a slash, and type '0'
  // whose mode carries the directory bit 040000. The file by-mode/f would fail with "not a
  // directory" if its parent had been written as a file.
  ASSERT_TRUE(run(TarBuilder()
                      .entry({.name = "by-type/", .type = '5'})
                      .entry({.name = "old-style/", .type = '\0'})
                      .entry({.name = "by-mode", .type = '0', .mode = 040755})
                      .file("by-mode/f", "in it\n")
                      .zero_blocks()
                      .bytes()));
  EXPECT_EQ(sandbox(), (std::vector<std::string>{"dest/", "dest/by-mode/", "dest/by-mode/f",
                                                 "dest/by-type/", "dest/old-style/"}));
}

// A symbolic link member with a safe target is written as a link to it,
// its parents made as a file's; long targets come as a pax linkpath or a
// GNU long link.
TEST_F(Extract, WritesSafeLinksAsLinks) {
  const std::string deep = [] {
    std::string t;
    while (t.size() < 3000) t += "sub/";
    return t + "x";
  }();
  auto link = [](std::string name, std::string target) {
    return payload::UstarFields{.name = std::move(name), .type = '2', .linkname = target};
  };
  const std::string tar =
      TarBuilder()
          .file("README.md", "read me\n")
          .entry(link("README", "README.md"))
          .entry(link("a/b/x.sql", "../../src/schema/x.sql"))  // parents without members
          .entry(link("here", "."))
          .entry(link("d/up", ".."))  // the destination itself
          .entry(link("dangling", "./no/such/file"))
          .pax(payload::pax_record("linkpath", deep))
          .entry(link("pax-long", "short"))
          .entry({.name = "././@LongLink", .type = 'K', .size = deep.size() + 1}, deep + '\0')
          .entry(link("gnu-long", "short"))
          .zero_blocks()
          .bytes();
  ASSERT_TRUE(run(tar));
  const struct {
    const char* name;
    std::string target;
  } want[] = {{"README", "README.md"}, {"a/b/x.sql", "../../src/schema/x.sql"}, {"here", "."},
              {"d/up", ".."},          {"dangling", "./no/such/file"},          {"pax-long", deep},
              {"gnu-long", deep}};
  for (const auto& w : want) {
    const std::string path = dest_ + "/" + w.name;
    char buffer[8192];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    ASSERT_GE(n, 0) << w.name << " is not a link";
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), w.target) << w.name;
  }
  EXPECT_EQ(testing::read_file(dest_ + "/README"), "read me\n");
  EXPECT_EQ(testing::permissions(dest_ + "/a"), 0755);
  EXPECT_EQ(testing::permissions(dest_ + "/a/b"), 0755);
  EXPECT_EQ(sandbox(), (std::vector<std::string>{"dest/", "dest/README", "dest/README.md",
                                                 "dest/a/", "dest/a/b/", "dest/a/b/x.sql",
                                                 "dest/d/", "dest/d/up", "dest/dangling",
                                                 "dest/gnu-long", "dest/here", "dest/pax-long"}));
}

// Every unsafe link, and every member that would be written through a link
// the run made, stops the run before anything is written for it, naming
// the member and its target; what came before stays, nothing is written
// after, and nothing ever lands outside the destination.
TEST_F(Extract, RefusesUnsafeLinksAndMembersThroughLinks) {
  auto link = [](std::string name, std::string target) {
    return payload::UstarFields{.name = std::move(name), .type = '2', .linkname = target};
  };
  const struct {
    const char* what;
    TarBuilder tar;  // after "first", before "after"
    const char* message;
    std::vector<std::string> left;  // beside dest/ and dest/first
  } cases[] = {
      {"an absolute target", TarBuilder().entry(link("etc", "/etc")),
       R"(unsafe symbolic link "etc" -> "/etc": an absolute target)"},
      {"an empty target", TarBuilder().entry(link("none", "")),
       R"(unsafe symbolic link "none" -> "": an empty target)"},
      {"a target climbing out", TarBuilder().entry(link("up", "../x")),
       R"(unsafe symbolic link "up" -> "../x": the target leads out of the destination)"},
      {"the destination's parent", TarBuilder().entry(link("./d/up", "..//../")),
       R"(unsafe symbolic link "./d/up" -> "..//../": the target leads out of the destination)"},
      {"climbing after a dot", TarBuilder().entry(link("l", "./../x")),
       R"(unsafe symbolic link "l" -> "./../x": the target leads out of the destination)"},
      {"\"..\" after a name that stays inside", TarBuilder().entry(link("d/l", "x/../y")),
       R"(unsafe symbolic link "d/l" -> "x/../y": ".." after a name in the target)"},
      // s is safe alone, and so would t be, read lexically: followed, t
      // climbs from where s leads, three levels above p/q.
      {"a chain that climbs only when followed",
       TarBuilder().entry(link("p/q/s", "../../r")).entry(link("p/q/t", "s/../../../x")),
       R"(unsafe symbolic link "p/q/t" -> "s/../../../x": ".." after a name in the target)",
       {"dest/p/", "dest/p/q/", "dest/p/q/s"}},
      {"a file under a link",
       TarBuilder().entry(link("a", "d")).file("a/f", "x"),
       R"(archive path "a/f" is under the symbolic link "a", written before: it would be )"
       R"(written through the link)",
       {"dest/a"}},
      {"a directory under a link",
       TarBuilder().entry(link("a", "d")).dir("a/b/"),
       R"(archive path "a/b/" is under the symbolic link "a", written before: it would be )"
       R"(written through the link)",
       {"dest/a"}},
      {"a link under a link",
       TarBuilder().entry(link("a", "d")).entry(link("a/b", "c")),
       R"(archive path "a/b" is under the symbolic link "a", written before: it would be )"
       R"(written through the link)",
       {"dest/a"}},
      {"a link to . and then a member under it",
       TarBuilder().entry(link("./d//here", ".")).file("d/here/x", "x"),
       R"(archive path "d/here/x" is under the symbolic link "d/here", written before: it )"
       R"(would be written through the link)",
       {"dest/d/", "dest/d/here"}},
      {"a file at a link's name",
       TarBuilder().entry(link("a", "first")).file("a", "x"),
       R"(archive path "a" is the symbolic link "a", written before: it would be written )"
       R"(through the link)",
       {"dest/a"}},
      {"a member under a link, many members later",
       [&] {
         TarBuilder t;
         t.entry(link("x/l", "../y"));
         for (int i = 0; i < 50; i++) t.file("y/" + std::to_string(i), "");
         return t.dir("x/l/deep/er/");
       }(),
       R"(archive path "x/l/deep/er/" is under the symbolic link "x/l", written before: it )"
       R"(would be written through the link)",
       [] {
         std::vector<std::string> left = {"dest/x/", "dest/x/l", "dest/y/"};
         for (int i = 0; i < 50; i++) left.push_back("dest/y/" + std::to_string(i));
         return left;
       }()},
  };
  for (const auto& c : cases) {
    TempDir sandbox;
    const std::string dest = sandbox / "dest";
    TarBuilder tar;
    tar.file("first", "1\n").raw(c.tar.bytes()).file("after", "never\n").zero_blocks();
    auto r = testing::extract_bytes(testing::gzip(tar.bytes()), dest);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
    std::vector<std::string> left = {"dest/", "dest/first"};
    left.insert(left.end(), c.left.begin(), c.left.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(testing::list_tree(sandbox.path()), left) << c.what;
  }
}

// A link of the user's inside the destination, to another place inside
// it, is followed like a directory: a name through it reaches a link the
// run wrote under another name, which the names alone do not show (nor do
// they on a file system that ignores letter case, where "D" reaches "d").
// A link written there would climb from wherever that one leads: refused,
// naming the link it would be written through, and nothing lands outside.
TEST_F(Extract, RefusesALinkThroughALinkTheRunWroteReachedByAnotherName) {
  auto link = [](std::string name, std::string target) {
    return payload::UstarFields{.name = std::move(name), .type = '2', .linkname = target};
  };
  ASSERT_EQ(mkdir(dest_.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dest_ + "/d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("d", (dest_ + "/u").c_str()), 0);
  const std::string tar = TarBuilder()
                              .entry(link("d/x", ".."))    // the destination
                              .entry(link("u/x/y", ".."))  // u/x/.. is u, read by the names
                              .file("y/escaped", "out\n")  // where y would lead: the sandbox
                              .zero_blocks()
                              .bytes();
  auto r = run(tar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            R"(archive path "u/x/y" is under the symbolic link "d/x", written before: it )"
            R"(would be written through the link)");
  EXPECT_EQ(sandbox(), (std::vector<std::string>{"dest/", "dest/d/", "dest/d/x", "dest/u"}));
}

// A second run over a tree of links rewrites them: a link or a file at a
// link's name is replaced, never followed, wherever it leads.
TEST_F(Extract, LinksReplaceWhatIsAtTheirNameWithoutFollowingIt) {
  auto link = [](std::string name, std::string target) {
    return payload::UstarFields{.name = std::move(name), .type = '2', .linkname = target};
  };
  const std::string tar = TarBuilder()
                              .file("f", "file\n")
                              .entry(link("l", "f"))
                              .entry(link("d/l", "../f"))
                              .entry(link("was-a-file", "f"))
                              .entry(link("was-elsewhere", "f"))
                              .zero_blocks()
                              .bytes();
  ASSERT_TRUE(run(tar));
  ASSERT_TRUE(run(tar));
  testing::write_file(dest_ + "/was-a-file.tmp", "");
  ASSERT_EQ(rename((dest_ + "/was-a-file.tmp").c_str(), (dest_ + "/was-a-file").c_str()), 0);
  testing::write_file(sandbox_ / "outside", "keep\n");
  ASSERT_EQ(unlink((dest_ + "/was-elsewhere").c_str()), 0);
  ASSERT_EQ(symlink((sandbox_ / "outside").c_str(), (dest_ + "/was-elsewhere").c_str()), 0);
  ASSERT_TRUE(run(tar));
  for (const char* name : {"l", "d/l", "was-a-file", "was-elsewhere"}) {
    char buffer[100];
    const ssize_t n = readlink((dest_ + "/" + name).c_str(), buffer, sizeof buffer);
    ASSERT_GE(n, 0) << name << " is not a link";
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), name[0] == 'd' ? "../f" : "f") << name;
  }
  EXPECT_EQ(testing::read_file(sandbox_ / "outside"), "keep\n");
  EXPECT_EQ(testing::read_file(dest_ + "/f"), "file\n");
}

// Each link counts its name and a few words more; past 1 MiB of them the
// run stops at the next link, which is not written.
TEST_F(Extract, StopsPastTheBoundOnLinksRemembered) {
  std::string prefix;
  for (int i = 0; i < 10; i++) prefix += std::string(250, 'd') + "/";
  TarBuilder tar;
  const auto name = [&](size_t i) { return prefix + std::to_string(100000 + i); };
  const size_t each = name(0).size() + Links::kPerLink;
  const size_t fit = Links::kMaxBytes / each;
  for (size_t i = 0; i <= fit; i++) {
    tar.pax(payload::pax_record("path", name(i)))
        .entry({.name = "l", .type = '2', .linkname = "t"});
  }
  tar.zero_blocks();
  auto r = run(tar.bytes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "too many symbolic links: " + quote(name(fit)) +
                                   " would pass the 1 MiB kept of their names");
  EXPECT_TRUE(testing::exists(dest_ + "/" + name(fit - 1)));
  EXPECT_FALSE(testing::exists(dest_ + "/" + name(fit)));
}

// The user's text is longer than the original, so a rewrite that did not truncate would leave its
// tail behind. The modes set between the runs must survive: an archive's mode counts only when the
// file or directory is created.
TEST_F(Extract, SecondRunRewritesContentAndKeepsTheRest) {
  const std::string tar = TarBuilder().dir("d/").file("d/f", "original\n").zero_blocks().bytes();
  ASSERT_TRUE(run(tar));
  testing::write_file(dest_ + "/d/f", "changed by the user, and longer\n");
  chmod((dest_ + "/d/f").c_str(), 0600);
  chmod((dest_ + "/d").c_str(), 0700);
  testing::write_file(dest_ + "/d/extra", "mine\n");
  ASSERT_TRUE(run(tar));
  EXPECT_EQ(testing::read_file(dest_ + "/d/f"), "original\n");
  EXPECT_EQ(testing::permissions(dest_ + "/d/f"), 0600);
  EXPECT_EQ(testing::permissions(dest_ + "/d"), 0700);
  EXPECT_EQ(testing::read_file(dest_ + "/d/extra"), "mine\n");
}

TEST_F(Extract, FileSystemFaults) {
  const struct {
    const char* what;
    std::function<void(const std::string& dest)> prepare;
    std::string tar;
    std::string message;  // "DEST" stands for the destination
  } cases[] = {
      {"a file where a directory is needed",
       [](const std::string& d) { mkdir(d.c_str(), 0755), testing::write_file(d + "/a", ""); },
       TarBuilder().file("a/b/c", "x").bytes(), "mkdir DEST/a: not a directory"},
      {"a file where a directory entry goes",
       [](const std::string& d) { mkdir(d.c_str(), 0755), testing::write_file(d + "/a", ""); },
       TarBuilder().dir("a/").bytes(), "mkdir DEST/a: not a directory"},
      {"a file deeper where a directory entry goes",
       [](const std::string& d) { mkdir(d.c_str(), 0755), testing::write_file(d + "/a", ""); },
       TarBuilder().dir("a/b/c/").bytes(), "mkdir DEST/a: not a directory"},
      {"a directory where a file goes",
       [](const std::string& d) { mkdir(d.c_str(), 0755), mkdir((d + "/f").c_str(), 0755); },
       TarBuilder().file("f", "x").bytes(), "open DEST/f: is a directory"},
      {"the destination is a regular file",
       [](const std::string& d) { testing::write_file(d, ""); },
       TarBuilder().file("f", "x").bytes(), "mkdir DEST: not a directory"},
      {"the destination is a regular file, first member a directory",
       [](const std::string& d) { testing::write_file(d, ""); }, TarBuilder().dir("d/").bytes(),
       "mkdir DEST: not a directory"},
      {"a device that is full",
       [](const std::string& d) {
         mkdir(d.c_str(), 0755), (void)!symlink("/dev/full", (d + "/f").c_str());
       },
       TarBuilder().file("f", "x").bytes(), "write DEST/f: no space left on device"},
      {"a dangling symbolic link where a directory is needed",
       [](const std::string& d) {
         mkdir(d.c_str(), 0755), (void)!symlink("nowhere", (d + "/a").c_str());
       },
       TarBuilder().file("a/b", "x").bytes(), "mkdir DEST/a: file exists"},
      {"a dangling symbolic link where a directory entry goes",
       [](const std::string& d) {
         mkdir(d.c_str(), 0755), (void)!symlink("nowhere", (d + "/a").c_str());
       },
       TarBuilder().dir("a/").bytes(), "mkdir DEST/a: file exists"},
      {"a directory where a link goes",
       [](const std::string& d) { mkdir(d.c_str(), 0755), mkdir((d + "/l").c_str(), 0755); },
       TarBuilder().entry({.name = "l", .type = '2', .linkname = "x"}).bytes(),
       "symlink DEST/l: is a directory"},
      {"a file where a link's parent is needed",
       [](const std::string& d) { mkdir(d.c_str(), 0755), testing::write_file(d + "/a", ""); },
       TarBuilder().entry({.name = "a/l", .type = '2', .linkname = "x"}).bytes(),
       "mkdir DEST/a: not a directory"},
      {"a FIFO nobody reads where a file goes",
       [](const std::string& d) { mkdir(d.c_str(), 0755), mkfifo((d + "/f").c_str(), 0644); },
       TarBuilder().file("f", "x").bytes(), "open DEST/f: no such device or address"},
  };
  for (const auto& c : cases) {
    TempDir sandbox;
    const std::string dest = sandbox / "dest";
    c.prepare(dest);
    // An open that waits for a FIFO's reader would wait for ever: the alarm
    // ends the test binary instead, as a failure.
    alarm(60);
    auto r = testing::extract_bytes(testing::gzip(c.tar + std::string(1024, '\0')), dest);
    alarm(0);
    ASSERT_FALSE(r) << c.what;
    std::string want = c.message;
    want.replace(want.find("DEST"), 4, dest);
    EXPECT_EQ(r.error().message, want) << c.what;
  }
}

TEST_F(Extract, FifoWithASlowReaderGetsEveryByte) {
  // Larger than any pipe holds, so that the writer must wait for the reader.
  std::string content;
  // Consecutive numbers never repeat a stretch of text, so a chunk lost, doubled or out of place
  // makes the final comparison fail.
  for (uint32_t i = 0; content.size() < 300'000; i++) content += std::to_string(i) + "\n";
  mkdir(dest_.c_str(), 0755);
  const std::string fifo = dest_ + "/f";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opening with O_NONBLOCK returns at once although nobody has the FIFO open for writing. The
  // reader has to exist before the extraction starts, or the writer's open would fail as in
  // FileSystemFaults.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  // Has to come before the thread starts, since the thread takes any count other than zero as the
  // sign that this run's writer met a full pipe.
  testing::reset_eagain_writes();
  std::thread drain([&] {
    // Nothing is read until the writer has found the pipe full: from then
    // on the extraction can go on only by waiting for this reader. A writer
    // that asks again instead of waiting has this while to show it.
    while (testing::eagain_writes() == 0) usleep(1000);
    usleep(50'000);
    // From here read() has to wait for data. If it stayed non-blocking, a moment with the pipe
    // empty would return -1 and end the loop below before the writer was done; now the loop ends
    // when the writer closes and read() returns 0.
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char buffer[8192];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<size_t>(n));
  });
  // Covers the join as well: if the writer never meets a full pipe, the thread waits for that
  // count for ever.
  alarm(60);
  auto r = run(TarBuilder().file("f", content).zero_blocks().bytes());
  const int eagain = testing::eagain_writes();
  // Joined before any ASSERT can return from the test, because destroying a thread that is still
  // joinable terminates the process. The join also makes it correct to read `got` here without a
  // lock.
  drain.join();
  alarm(0);
  close(reader);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(got == content) << got.size() << " of " << content.size() << " bytes";
  // The full pipe said so once; from then on the writes waited for the
  // reader, instead of asking again and again.
  EXPECT_EQ(eagain, 1);
}

TEST_F(Extract, PermissionDenied) {
  const struct {
    const char* what;
    std::string tar;
    const char* message;
  } cases[] = {
      {"a file in a read-only directory", TarBuilder().file("f", "x").bytes(),
       "open DEST/f: permission denied"},
      {"a directory in a read-only directory", TarBuilder().dir("d/").bytes(),
       "mkdir DEST/d: permission denied"},
      {"a file whose parent is missing", TarBuilder().file("d/f", "x").bytes(),
       "mkdir DEST/d: permission denied"},
      {"an existing file that is not writable", TarBuilder().file("ro", "x").bytes(),
       "open DEST/ro: permission denied"},
      {"a link in a read-only directory",
       TarBuilder().entry({.name = "l", .type = '2', .linkname = "x"}).bytes(),
       "symlink DEST/l: permission denied"},
      {"a link over a file it may not remove",
       TarBuilder().entry({.name = "ro", .type = '2', .linkname = "x"}).bytes(),
       "symlink DEST/ro: permission denied"},
  };
  for (const auto& c : cases) {
    TempDir sandbox;
    const std::string dest = sandbox / "dest";
    mkdir(dest.c_str(), 0755);  // owned by root: not writable for the child
    testing::write_file(dest + "/ro", "keep\n", 0644);
    const std::string payload = testing::gzip(c.tar + std::string(1024, '\0'));
    auto r = testing::as_nobody([&] { return testing::extract_bytes(payload, dest); });
    ASSERT_FALSE(r) << c.what;
    std::string want = c.message;
    want.replace(want.find("DEST"), 4, dest);
    EXPECT_EQ(r.error().message, want) << c.what;
    EXPECT_EQ(testing::read_file(dest + "/ro"), "keep\n");
  }
}

// These are failures that an ordinary file system rarely gives on demand. A write that returns 0
// sets no errno, yet must end in an error, reported as a full device, rather than in an endless
// loop.
TEST_F(Extract, InjectedFaults) {
  const struct {
    testing::Fault fault;
    const char* message;
  } cases[] = {
      {testing::Fault::kWriteReturnsZero, "write DEST/d/f: no space left on device"},
      {testing::Fault::kCloseFails, "close DEST/d/f: input/output error"},
      // After a failed write the close's own failure is not the one reported.
      {testing::Fault::kWriteAndCloseFail, "write DEST/d/f: no space left on device"},
  };
  const std::string payload =
      testing::gzip(TarBuilder().file("d/f", "content\n").file("never", "").zero_blocks().bytes());
  for (const auto& c : cases) {
    TempDir sandbox;
    const std::string dest = sandbox / "dest";
    // Declared outside the block so that it outlives the fault, whose scope covers the extraction
    // alone: the checks below then run with the ordinary calls.
    Result<> r;
    {
      testing::InjectedFault fault(c.fault);
      r = testing::extract_bytes(payload, dest);
    }
    ASSERT_FALSE(r) << c.message;
    std::string want = c.message;
    want.replace(want.find("DEST"), 4, dest);
    EXPECT_EQ(r.error().message, want);
    // The failed file stays behind, for nothing is rolled back, and the member "never" is not
    // reached.
    EXPECT_EQ(testing::list_tree(sandbox.path()),
              (std::vector<std::string>{"dest/", "dest/d/", "dest/d/f"}))
        << c.message;
  }
}

// An interrupted write must be repeated from where it stopped. Starting over or skipping ahead
// would change the numbers in the large file, and the small one after it shows that the run
// carries on normally.
TEST_F(Extract, InterruptedWritesAreRetried) {
  std::string content;
  for (uint32_t i = 0; content.size() < 300'000; i++) content += std::to_string(i) + ",";
  Result<> r;
  {
    testing::InjectedFault fault(testing::Fault::kWriteIsInterrupted);
    r = run(TarBuilder().file("d/f", content).file("g", "small\n").zero_blocks().bytes());
  }
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(testing::read_file(dest_ + "/d/f") == content);
  EXPECT_EQ(testing::read_file(dest_ + "/g"), "small\n");
}

// "out" does not exist yet, so it has to be created through the link. The listing is taken from
// "real", which shows that the link was followed and not replaced by a directory.
TEST_F(Extract, DestinationThroughASymbolicLink) {
  mkdir((sandbox_ / "real").c_str(), 0755);
  ASSERT_EQ(symlink("real", (sandbox_ / "link").c_str()), 0);
  ASSERT_TRUE(testing::extract_bytes(
      testing::gzip(TarBuilder().dir("d/").file("d/f", "x").file("g", "y").zero_blocks().bytes()),
      sandbox_ / "link/out"));
  EXPECT_EQ(testing::list_tree(sandbox_ / "real"),
            (std::vector<std::string>{"out/", "out/d/", "out/d/f", "out/g"}));
  EXPECT_EQ(testing::read_file(sandbox_ / "real/out/d/f"), "x");
}

// A tmpfs mounted for one test, unmounted after it. Skips when mounting is not allowed.
class Mount {
 public:
  Mount(const std::string& path, unsigned long flags, const char* options) : path_(path) {
    mkdir(path.c_str(), 0755);
    // Mounting takes a privilege the test may not have; a failure is only recorded, and the test
    // decides to skip.
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", flags, options) == 0;
  }
  ~Mount() {
    // MNT_DETACH takes the mount out of the tree even while something still uses it. A Mount is a
    // local of the test body, so it is gone before the fixture's sandbox_ is destroyed.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(Extract, ReadOnlyFileSystem) {
  // The mount is read-only from the start and holds no "dest", so the first thing to fail is
  // making the destination, and the message names that directory rather than the file.
  Mount ro(sandbox_ / "ro", MS_RDONLY, "size=64k");
  if (!ro.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  auto r = testing::extract_bytes(testing::gzip(TarBuilder().file("f", "x").zero_blocks().bytes()),
                                  sandbox_ / "ro/dest");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "mkdir " + (sandbox_ / "ro/dest") + ": read-only file system");
}

TEST_F(Extract, NoSpaceLeavesThePartialFile) {
  // 64 KiB holds the few bytes of "small" but not the 1 MiB of "big", so the device fills up in
  // the middle of a member, after some of it may already have been written.
  Mount small(sandbox_ / "small", 0, "size=64k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string dest = sandbox_ / "small/dest";
  auto r = testing::extract_bytes(testing::gzip(TarBuilder()
                                                    .file("small", "fits\n")
                                                    .file("big", std::string(1 << 20, 'b'))
                                                    .file("never", "")
                                                    .zero_blocks()
                                                    .bytes()),
                                  dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "write " + dest + "/big: no space left on device");
  EXPECT_EQ(testing::read_file(dest + "/small"), "fits\n");
  EXPECT_TRUE(testing::exists(dest + "/big"));
  EXPECT_FALSE(testing::exists(dest + "/never"));
}

TEST_F(Extract, DamagedPayloads) {
  // Larger than the decompressor's 128 KiB output buffer, and not periodic in
  // it, so that a chunk lost or repeated shows.
  std::string one;
  for (uint32_t i = 0; one.size() < 300'000; i++) one += std::to_string(i * 2654435761u) + ",";
  const std::string first = testing::gzip(TarBuilder().file("one", one).bytes());
  const std::string rest =
      testing::gzip(TarBuilder().file("two", std::string(100000, '2')).zero_blocks().bytes());
  std::string corrupt_rest = rest;
  corrupt_rest[12] ^= 0x55;  // the first bytes of deflate data after the header
  std::string wrong_crc = first + rest;
  wrong_crc[wrong_crc.size() - 6] ^= 1;
  std::string bad_magic = first + rest;
  // A directory named "." (by its mode) with data, which is skipped unread.
  const std::string skipped_cut_short =
      TarBuilder()
          .file("one", one)
          .entry({.name = ".", .type = '0', .mode = 040755, .size = 5000}, std::string(5000, '.'))
          .bytes();
  const std::string end = std::string(1024, '\0');
  const std::string two_archives = testing::gzip(TarBuilder().file("one", one).bytes() + end) +
                                   testing::gzip(TarBuilder().file("two", "2").bytes() + end);
  bad_magic[1] = 'x';

  const struct {
    const char* what;
    std::string payload;
    const char* message;  // nullptr: any "gzip: " message
    std::vector<std::string> left;
  } cases[] = {
      {"wrong magic: nothing written", bad_magic, "gzip: incorrect header check", {}},
      {"wrong method: nothing written",
       first.substr(0, 2) + '\x09' + first.substr(3) + rest,
       "gzip: unknown compression method",
       {}},
      {"two members read as one", first + rest, "", {"dest/", "dest/one", "dest/two"}},
      {"corrupt second member", first + corrupt_rest, nullptr, {"dest/", "dest/one"}},
      {"wrong CRC-32 in the trailer",
       wrong_crc,
       "gzip: incorrect data check",
       {"dest/", "dest/one", "dest/two"}},
      {"bytes after the last member",
       first + rest + "trailing",
       "gzip: incorrect header check",
       {"dest/", "dest/one", "dest/two"}},
      {"zero fill after the end marker, in a member of its own",
       testing::gzip(TarBuilder().file("one", one).bytes() + end) + testing::gzip(end + end),
       "",
       {"dest/", "dest/one"}},
      {"a second archive after the end marker",
       two_archives,
       "tar: data after the end of the archive",
       {"dest/", "dest/one"}},
      {"tar damage",
       testing::gzip(TarBuilder().file("one", one).raw(std::string(512, 'z')).bytes()),
       "tar: header checksum mismatch",
       {"dest/", "dest/one"}},
      {"a skipped member cut short",
       // The cut falls 2,000 bytes into the 5,000 of ".", which is skipped unread.
       testing::gzip(skipped_cut_short.substr(0, skipped_cut_short.size() - 3120)),
       "tar: unexpected end of archive inside member data",
       {"dest/", "dest/one"}},
  };
  for (const auto& c : cases) {
    TempDir sandbox;
    auto r = testing::extract_bytes(c.payload, sandbox / "dest");
    if (c.message && *c.message == '\0') {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.what;
      if (c.message) {
        EXPECT_EQ(r.error().message, c.message) << c.what;
      } else {
        EXPECT_TRUE(r.error().message.starts_with("gzip: ")) << c.what << ": " << r.error().message;
      }
    }
    EXPECT_EQ(testing::list_tree(sandbox.path()), c.left) << c.what;
    if (testing::exists(sandbox / "dest/one")) {
      EXPECT_TRUE(testing::read_file(sandbox / "dest/one") == one) << c.what;
    }
  }
}

TEST_F(Extract, MemberLargerThan4GiBIsWrittenWhole) {
  // Past 2^32 bytes: a 32-bit size_t or off_t anywhere on the way would cut
  // it short or fail with "file too large".
  constexpr uint64_t kSize = (uint64_t{1} << 32) + 1000;
  // The keyword is needed because the function statvfs() hides the type of the same name; `struct
  // stat` below is the same.
  struct statvfs fs;
  // Asks for 1 GiB more than the file takes. The block count is widened to 64 bits before the
  // multiplication, which could otherwise overflow where the system's types are narrower.
  if (statvfs(sandbox_.path().c_str(), &fs) != 0 ||
      uint64_t{fs.f_bavail} * fs.f_frsize < kSize + (uint64_t{1} << 30))
    GTEST_SKIP() << "less than 5 GiB free for the temporary directory";
  // gzip members of zeros, concatenated: a small payload for a large stream.
  constexpr size_t kChunk = 16 << 20;
  // Encoded on its own, so that the header can announce the size without the content ever being in
  // memory.
  const payload::Block header = payload::encode_header({.name = "big", .size = kSize});
  std::string payload = testing::gzip(std::string(header.begin(), header.end()));
  const std::string zeros = testing::gzip(std::string(kChunk, '\0'));
  uint64_t inflated = 0;
  // Appends the same compressed 16 MiB again and again: 256 times make 2^32 bytes, and one more
  // would pass kSize, so 1000 bytes are left for the last piece.
  for (; inflated + kChunk <= kSize; inflated += kChunk) payload += zeros;
  const auto rest = static_cast<size_t>(kSize - inflated);  // then the fill and the end marker
  // With 1000 bytes left, 1000 % 512 is 488, so 24 zeros complete the block and 1024 more are the
  // end marker. The letter 'e' marks the part that lies beyond 2^32.
  payload +=
      testing::gzip(std::string(rest, 'e') + std::string((512 - rest % 512) % 512 + 1024, '\0'));

  ASSERT_TRUE(testing::extract_bytes(payload, dest_));
  struct stat st;
  ASSERT_EQ(stat((dest_ + "/big").c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), kSize);
  const int fd = open((dest_ + "/big").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char tail[4] = {};
  // The right size alone could come from a file with a hole or with misplaced data. The last four
  // bytes must be the 'e's, which were written past the 32-bit limit.
  EXPECT_EQ(pread(fd, tail, sizeof tail, static_cast<off_t>(kSize - sizeof tail)), 4);
  close(fd);
  EXPECT_EQ(std::string(tail, 4), "eeee");
}

// The payload is looked up by name in the set, and its error is returned before any output is
// started. This is the overload of extract() that writes to the file system by default.
TEST_F(Extract, MissingPayloadIsNotFound) {
  const files::File files[] = {{"other.tar.gz", {}}};
  auto r = extract(files::FileSet(files), dest_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open payload.tar.gz: file does not exist");
}

}  // namespace
}  // namespace fenu
