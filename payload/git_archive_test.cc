// Packing a commit with its submodules, run as the build runs fenu-pack,
// checked against git archive of the same tree.
#include "payload/git_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "testutil/testutil.h"

namespace fenu::payload {
namespace {

using namespace std::literals;
using testing::RunResult;
using testing::TempDir;

TEST(GitArchive, ParsesLsTree) {
  auto entries = parse_ls_tree(
      "100644 blob 1111\ta file\0"
      "160000 commit 2222\tsub/mod\0"
      "040000 tree 3333\tdir\twith tab\0"sv);
  ASSERT_TRUE(entries) << entries.error().message;
  const std::vector<TreeEntry> want = {{"100644", "blob", "1111", "a file"},
                                       {"160000", "commit", "2222", "sub/mod"},
                                       {"040000", "tree", "3333", "dir\twith tab"}};
  EXPECT_EQ(*entries, want);
  for (const std::string_view bad :
       {"100644 blob 1111\tname"sv, "100644 blob 1111 name\0"sv, "100644 blob 1111\t\0"sv})
    EXPECT_FALSE(parse_ls_tree(bad)) << bad;
}

TEST(GitArchive, SubmoduleNamesByPath) {
  const std::string_view config =
      "submodule.vendor.path\nvendor\0"
      "submodule.vendor.url\n../lib\0"
      "submodule.deps/x.y.path\nthird party/x\0"  // a name holding "/" and "."
      "submodule.second.path\nvendor\0"           // a path named twice: the first name
      "submodule.novalue.path\0"                  // no value
      "submodule..path\nempty-name\0"             // no name
      "core.path\nnot-a-submodule\0"sv;
  const std::map<std::string, std::string> want = {{"vendor", "vendor"},
                                                   {"third party/x", "deps/x.y"}};
  EXPECT_EQ(submodule_names(config), want);
}

TEST(GitArchive, SafeSubmoduleNames) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {{"vendor", true}, {"deps/x.y", true}, {"..x", true},        {"", false},
               {"..", false},    {"../x", false},    {"a/../../x", false}, {"a\\..\\x", false},
               {"a/./b", false}, {"a/..", false}};
  for (const auto& c : cases) EXPECT_EQ(is_safe_submodule_name(c.name), c.safe) << c.name;
}

TEST(GitArchive, GitfileTargets) {
  const struct {
    std::string_view content;
    std::optional<std::string> target;
  } cases[] = {
      {"gitdir: ../.git/modules/vendor\n", "/co/vendor/../.git/modules/vendor"},
      {"gitdir: /abs/modules/v\r\n", "/abs/modules/v"},
      {"gitdir: x", "/co/vendor/x"},
      {"gitdir: \n", std::nullopt},
      {"ref: refs/heads/main\n", std::nullopt},
      {"gitdir: a\nb\n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gitfile_target(c.content, "/co/vendor"), c.target) << c.content;
}

TEST(GitArchive, AlternatesLinesAreQuotedAsGitReadsThem) {
  EXPECT_EQ(alternates_line("/a b/objects"), "\"/a b/objects\"\n");
  EXPECT_EQ(alternates_line("/re\"po\\x\ny"), "\"/re\\\"po\\\\x\\ny\"\n");
}

TEST(GitArchive, ShellWordsQuoteWhatAShellWouldRead) {
  EXPECT_EQ(shell_words({"git", "-C", "/a/b-c", "x=y"}), "git -C /a/b-c x=y");
  EXPECT_EQ(shell_words({"git", "-C", "/re po; x", "it's", ""}),
            "git -C '/re po; x' 'it'\\''s' ''");
}

// git with its configuration off and fixed times, for the repositories
// the tests make.
const std::vector<std::string> kGitEnv = {"HOME=/nonexistent",
                                          "GIT_CONFIG_NOSYSTEM=1",
                                          "GIT_CONFIG_GLOBAL=/dev/null",
                                          "GIT_COMMITTER_DATE=1700000000 +0000",
                                          "GIT_AUTHOR_DATE=1700000000 +0000",
                                          "PATH=/usr/bin:/bin"};

RunResult git(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/git", "-c", "user.name=t", "-c", "user.email=t@example.org",
                             "-c", "protocol.file.allow=always", "-c", "init.defaultBranch=main"});
  return testing::run(args, {.cwd = dir, .env = kGitEnv});
}

#define GIT_OK(dir, ...)                            \
  do {                                              \
    const RunResult r_ = git(dir, __VA_ARGS__);     \
    ASSERT_EQ(r_.exit_code, 0) << r_.out << r_.err; \
  } while (false)

std::string head(const std::string& dir) {
  return git(dir, {"rev-parse", "HEAD"}).out.substr(0, 40);
}

// The build's own repository for `repo`: bare, borrowing its objects.
std::string clean_repository(const TempDir& work, const std::string& repo) {
  const std::string clean = work / "clean.git";
  EXPECT_EQ(git(work.path(), {"init", "-q", "--bare", "--template=", clean}).exit_code, 0);
  testing::write_file(clean + "/objects/info/alternates", repo + "/.git/objects\n");
  return clean;
}

RunResult pack_commit(const std::string& clean, const std::string& commit, const std::string& tree,
                      const std::string& output, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {FENU_PACK_BIN, "--git", "/usr/bin/git", "--git-dir", clean,
                                   "--commit",    commit,  "--tree",       tree};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(output);
  return testing::run(args);
}

// A repository at `dir` holding `files` (path, content), committed.
void make_repository(const std::string& dir,
                     const std::vector<std::pair<std::string, std::string>>& files) {
  std::filesystem::create_directories(dir);
  GIT_OK(dir, {"init", "-q"});
  for (const auto& [path, content] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + path).parent_path());
    if (content.starts_with("-> ")) {
      ASSERT_EQ(symlink(content.substr(3).c_str(), (dir + "/" + path).c_str()), 0);
    } else {
      testing::write_file(dir + "/" + path, content);
    }
  }
  GIT_OK(dir, {"add", "-A"});
  GIT_OK(dir, {"commit", "-qm", "files"});
}

// The tree with its submodules in place is what git archive writes for one
// commit holding that whole tree (a checkout after `git submodule update
// --init --recursive`, less every .git): the same members, bytes, order
// (each submodule sorted as the directory it now is, after "vendor-x" and
// "vendor.c"), modes, links and pax headers named by object ids, under
// the superproject's commit and time; export attributes are each
// submodule's own, read from its commit, not the maintainer's.
TEST(GitArchive, SubmodulesInPlaceAsOneTreeWouldBe) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempDir work;
  const std::string long_name(101, 'n'), long_dir(150, 'd');
  make_repository(work / "nested", {{"n.txt", "nested\n"}});
  make_repository(work / "lib", {{"l.txt", "lib\n"},
                                 {"link", "-> l.txt"},
                                 {"far", "-> " + std::string(120, 't')},
                                 {long_name, "a long name\n"},
                                 {long_dir + "/f", "in a long directory\n"},
                                 {"secret", "export-ignored\n"},
                                 {".gitattributes", "secret export-ignore\n"}});
  const std::string lib = work / "lib", super = work / "super";
  GIT_OK(lib, {"submodule", "add", "-q", "../nested", "deps/nested"});
  GIT_OK(lib, {"commit", "-qm", "nested"});
  make_repository(super, {{"top.txt", "top\n"}, {"vendor.c", "c\n"}, {"vendor-y", "y\n"}});
  GIT_OK(super, {"submodule", "add", "-q", "../lib", "vendor"});
  GIT_OK(super, {"submodule", "add", "-q", "../lib", "vendor-x"});
  GIT_OK(super, {"commit", "-qm", "submodules"});
  GIT_OK(super, {"submodule", "update", "-q", "--init", "--recursive"});
  const std::string commit = head(super);
  // Attributes beside the submodule's repository, not in its commit.
  testing::write_file(super + "/.git/modules/vendor/info/attributes", "l.txt export-ignore\n");

  // The same tree as one commit of one repository.
  const std::string whole = work / "whole";
  std::filesystem::copy(
      super, whole,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  for (const char* dot_git : {".git", "vendor/.git", "vendor/deps/nested/.git", "vendor-x/.git",
                              "vendor-x/deps/nested/.git"})
    ASSERT_TRUE(std::filesystem::remove_all(whole + "/" + dot_git) > 0) << dot_git;
  GIT_OK(whole, {"init", "-q"});
  GIT_OK(whole, {"add", "-A"});
  GIT_OK(whole, {"commit", "-qm", "whole"});
  const RunResult archive = git(whole, {"-c", "tar.umask=0002", "archive", "--format=tar", "HEAD"});
  ASSERT_EQ(archive.exit_code, 0) << archive.err;

  const RunResult packed =
      pack_commit(clean_repository(work, super), commit, super, work / "p.tar.gz");
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  auto tar = testing::gunzip(testing::read_file(work / "p.tar.gz"));
  ASSERT_TRUE(tar) << tar.error();
  // Only the comment, the commit's id, differs: it sits in the global
  // header's data, whose checksum does not cover it.
  constexpr size_t kComment = 512 + 11;
  ASSERT_EQ(archive.out.substr(kComment, 40), head(whole));
  EXPECT_EQ(tar->substr(kComment, 40), commit);
  std::string expected = archive.out;
  expected.replace(kComment, 40, commit);
  EXPECT_EQ(tar->size(), expected.size());
  EXPECT_TRUE(*tar == expected) << "the packed tar differs from git archive of the whole tree";
  const RunResult listed = testing::run({"/bin/tar", "-tzf", work / "p.tar.gz"});
  EXPECT_NE(listed.out.find("\nvendor-x/deps/nested/n.txt\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\nvendor/l.txt\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("secret"), std::string::npos) << listed.out;
  EXPECT_FALSE(testing::exists(work / "p.tar.gz.parts")) << "the pack's own files are removed";
}

// A submodule's export-subst placeholders expand for its own commit, as
// its own git archive expands them. Its repository is found by the name
// .gitmodules gives it, not its path, with no checkout of it left.
TEST(GitArchive, SubmodulesExpandTheirOwnPlaceholders) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempDir work;
  make_repository(work / "lib",
                  {{"v.txt", "$Format:%H$"}, {".gitattributes", "v.txt export-subst\n"}});
  const std::string repo = work / "repo";
  make_repository(repo, {{"v.txt", "$Format:%H$"}, {".gitattributes", "v.txt export-subst\n"}});
  GIT_OK(repo, {"submodule", "add", "-q", "--name", "its-name", "../lib", "lib"});
  GIT_OK(repo, {"commit", "-qm", "submodule"});
  std::filesystem::remove_all(repo + "/lib");
  ASSERT_TRUE(testing::exists(repo + "/.git/modules/its-name"));
  const RunResult packed =
      pack_commit(clean_repository(work, repo), head(repo), repo, work / "p.tar.gz");
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  for (const auto& [member, commit] : {std::pair<std::string, std::string>{"v.txt", head(repo)},
                                       {"lib/v.txt", head(work / "lib")}}) {
    const RunResult r = testing::run({"/bin/tar", "-xzOf", work / "p.tar.gz", member});
    EXPECT_EQ(r.out, commit) << member;
  }
}

// Without submodules, or told to leave them out, the payload is git
// archive's own gzip stream.
TEST(GitArchive, WithoutSubmodulesGitArchiveItself) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempDir work;
  make_repository(work / "lib", {{"l.txt", "lib\n"}});
  const std::string repo = work / "repo";
  make_repository(repo, {{"a.txt", "a\n"}, {"README", "-> a.txt"}});
  const std::string plain = head(repo);
  GIT_OK(repo, {"submodule", "add", "-q", "../lib", "vendor"});
  GIT_OK(repo, {"commit", "-qm", "submodule"});
  const std::string clean = clean_repository(work, repo);
  const struct {
    const char* what;
    std::string commit;
    std::vector<std::string> extra;
  } cases[] = {{"a commit without submodules", plain, {}},
               {"submodules left out", head(repo), {"--no-submodules"}}};
  for (const auto& c : cases) {
    const RunResult packed = pack_commit(clean, c.commit, repo, work / "p.tar.gz", c.extra);
    ASSERT_EQ(packed.exit_code, 0) << c.what << ": " << packed.err;
    const RunResult archive =
        git(repo, {"-c", "tar.umask=0002", "archive", "--format=tar.gz", c.commit});
    EXPECT_TRUE(testing::read_file(work / "p.tar.gz") == archive.out) << c.what;
  }
}

// Attributes from outside the commit change nothing, with submodules or
// without: not the user's (git's default core.attributesFile, under
// HOME), nor the machine's (/etc/gitattributes, planted here in a mount
// namespace of the pack's own, over the real /etc), which git reads
// whatever its configuration says.
TEST(GitArchive, TheUsersAndTheMachinesAttributesChangeNothing) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempDir work;
  make_repository(work / "lib", {{"l.txt", "lib\n"}});
  const std::string repo = work / "repo";
  make_repository(repo, {{"a.txt", "a\n"}, {"b.txt", "$Format:%H$"}});
  GIT_OK(repo, {"submodule", "add", "-q", "../lib", "vendor"});
  GIT_OK(repo, {"commit", "-qm", "submodule"});
  const std::string clean = clean_repository(work, repo), commit = head(repo);
  const std::string attributes = "a.txt export-ignore\nl.txt export-ignore\nb.txt export-subst\n";
  for (const char* dir : {"home/.config/git", "etc", "overlay"})
    std::filesystem::create_directories(work / dir);
  testing::write_file(work / "home/.config/git/attributes", attributes);
  testing::write_file(work / "etc/gitattributes", attributes);
  // The pack under /etc with gitattributes in it, in a mount namespace.
  std::vector<std::string> in_namespace = {
      "/usr/bin/unshare",
      "-m",
      "/bin/sh",
      "-c",
      "mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$0/etc,workdir=$0/overlay\" /etc "
      "&& exec \"$@\"",
      work.path()};
  if (testing::emulated()) {
    std::istringstream words(FENU_EMULATOR);
    for (std::string word; words >> word;) in_namespace.push_back(word);
  }
  const RunResult probe =
      testing::run({in_namespace[0], in_namespace[1], in_namespace[2], in_namespace[3],
                    in_namespace[4], in_namespace[5], "/usr/bin/test", "-f", "/etc/gitattributes"});
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--no-submodules"}, std::vector<std::string>{}}) {
    const std::string what = extra.empty() ? "with submodules" : "without them";
    ASSERT_EQ(pack_commit(clean, commit, repo, work / "plain.tar.gz", extra).exit_code, 0) << what;
    const std::string plain = testing::read_file(work / "plain.tar.gz");
    const RunResult listed = testing::run({"/bin/tar", "-tzf", work / "plain.tar.gz"});
    EXPECT_NE(listed.out.find("a.txt\n"), std::string::npos) << what << ": " << listed.out;
    std::vector<std::string> args = {FENU_PACK_BIN, "--git", "/usr/bin/git", "--git-dir", clean,
                                     "--commit",    commit,  "--tree",       repo};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(work / "p.tar.gz");
    const RunResult users =
        testing::run(args, {.env = {"HOME=" + work / "home", "PATH=/usr/bin:/bin"}});
    ASSERT_EQ(users.exit_code, 0) << what << ": " << users.err;
    EXPECT_TRUE(testing::read_file(work / "p.tar.gz") == plain) << what << ", the user's";
    if (probe.exit_code != 0) continue;
    std::vector<std::string> machines = in_namespace;
    machines.insert(machines.end(), args.begin(), args.end());
    const RunResult r = testing::run(machines);
    ASSERT_EQ(r.exit_code, 0) << what << ": " << r.err;
    EXPECT_TRUE(testing::read_file(work / "p.tar.gz") == plain) << what << ", the machine's";
  }
  if (probe.exit_code != 0)
    GTEST_SKIP() << "the machine's attributes untried: no mount namespace with /etc overlaid ("
                 << probe.err << ")";
}

// Submodules whose recorded commit is not at hand are refused, every one
// named with its path and commit, with the command that fetches them; no
// file is left behind.
TEST(GitArchive, RefusesSubmodulesWhoseCommitIsMissing) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempDir work;
  make_repository(work / "lib", {{"l.txt", "lib\n"}});
  const std::string repo = work / "re po";
  make_repository(repo, {{"a.txt", "a\n"}});
  GIT_OK(repo, {"submodule", "add", "-q", "../lib", "vendor"});
  GIT_OK(repo, {"commit", "-qm", "submodule"});
  // Two more, recorded by hand: one at a commit its repository lacks, one
  // with no repository at all.
  const std::string absent(40, '7'), absent2(40, '8');
  GIT_OK(repo, {"update-index", "--add", "--cacheinfo", "160000," + absent + ",vendor"});
  GIT_OK(repo, {"update-index", "--add", "--cacheinfo", "160000," + absent2 + ",b/other"});
  GIT_OK(repo, {"commit", "-qm", "moved"});
  const RunResult packed =
      pack_commit(clean_repository(work, repo), head(repo), repo, work / "p.tar.gz");
  EXPECT_EQ(packed.exit_code, 1);
  EXPECT_EQ(packed.err,
            "fenu-pack: the commits these submodules record are not in their repositories here:\n"
            "fenu-pack:   b/other (commit " +
                absent2 +
                ")\n"
                "fenu-pack:   vendor (commit " +
                absent +
                ")\n"
                "fenu-pack: fetch them with: git -C '" +
                repo + "' submodule update --init --recursive\n");
  for (const char* left : {"p.tar.gz", "p.tar.gz.tmp", "p.tar.gz.parts"})
    EXPECT_FALSE(testing::exists(work / left)) << left;
}

// A gitlink the commit's export attributes leave out is not in git
// archive's output: it is neither looked for nor refused, though its
// commit is nowhere here, and the payload is git archive's own bytes.
TEST(GitArchive, SubmodulesGitArchiveLeavesOutAreNotLookedFor) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempDir work;
  make_repository(work / "lib", {{"l.txt", "lib\n"}});
  const std::string repo = work / "repo";
  make_repository(
      repo, {{"a.txt", "a\n"}, {".gitattributes", "vendor export-ignore\nb/ export-ignore\n"}});
  GIT_OK(repo, {"submodule", "add", "-q", "../lib", "vendor"});
  GIT_OK(repo,
         {"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '7') + ",b/gone"});
  GIT_OK(repo, {"commit", "-qm", "submodules, left out"});
  const RunResult packed =
      pack_commit(clean_repository(work, repo), head(repo), repo, work / "p.tar.gz");
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  const RunResult archive =
      git(repo, {"-c", "tar.umask=0002", "archive", "--format=tar.gz", "HEAD"});
  EXPECT_TRUE(testing::read_file(work / "p.tar.gz") == archive.out);
  EXPECT_EQ(testing::run({"/bin/tar", "-tzf", work / "p.tar.gz"}).out,
            ".gitattributes\n.gitmodules\na.txt\n");
}

// A submodule's repository that is a partial (blobless) clone: the blobs
// it lacks are fetched from its promisor remote into the build's own
// repository, as git archive in that clone would fetch them, and never
// into the maintainer's.
TEST(GitArchive, APartialSubmoduleFetchesFromItsRemote) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempDir work;
  make_repository(work / "lib", {{"l.txt", "lib\n"}});
  const std::string repo = work / "repo";
  make_repository(repo, {{"a.txt", "a\n"}});
  GIT_OK(repo, {"submodule", "add", "-q", "../lib", "vendor"});
  GIT_OK(repo, {"commit", "-qm", "submodule"});
  const std::string modules = repo + "/.git/modules/vendor";
  std::filesystem::remove_all(modules);
  GIT_OK(work / "lib", {"config", "uploadpack.allowFilter", "true"});
  GIT_OK(work.path(),
         {"clone", "-q", "--bare", "--filter=blob:none", "file://" + work / "lib", modules});
  const std::string blob = git(work / "lib", {"rev-parse", "HEAD:l.txt"}).out.substr(0, 40);
  // (Listed as missing without fetching it, as cat-file would.)
  auto lacks_blob = [&] {
    return git(modules, {"rev-list", "--objects", "--missing=print", "HEAD"})
               .out.find("?" + blob) != std::string::npos;
  };
  ASSERT_TRUE(lacks_blob()) << "the clone holds the blob";
  const RunResult packed =
      pack_commit(clean_repository(work, repo), head(repo), repo, work / "p.tar.gz");
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(testing::run({"/bin/tar", "-xzOf", work / "p.tar.gz", "vendor/l.txt"}).out, "lib\n");
  EXPECT_TRUE(lacks_blob()) << "fetched into the maintainer's";
}

// Each call of git is bounded: one that does not end is ended, with
// whatever it started, and the pack fails saying so.
TEST(GitArchive, GitThatDoesNotEndIsEnded) {
  TempDir work;
  const std::string slow = work / "git";
  testing::write_file(slow, "#!/bin/sh\necho $$ >\"$0.pid\"\nexec sleep 600\n", 0755);
  const RunResult r = testing::run({FENU_PACK_BIN, "--git", slow, "--git-dir", work / "clean.git",
                                    "--commit", std::string(40, 'a'), "--tree", work.path(),
                                    "--time-limit", "1", work / "p.tar.gz"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "fenu-pack: git --git-dir=" + work / "clean.git" +
                       " ls-tree -r -t -z --full-tree " + std::string(40, 'a') +
                       ": took longer than its time limit, 1 s, and was ended\n");
  const pid_t pid = std::stoi(testing::read_file(slow + ".pid"));
  EXPECT_NE(kill(pid, 0), 0) << "git is still running";
  EXPECT_FALSE(testing::exists(work / "p.tar.gz"));
  EXPECT_FALSE(testing::exists(work / "p.tar.gz.tmp"));
}

}  // namespace
}  // namespace fenu::payload
