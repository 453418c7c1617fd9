// The pack step, run as the build runs it, checked against `git archive`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "extract/tar_reader.h"
#include "testutil/testutil.h"

namespace fenu::payload {
namespace {

using testing::RunResult;
using testing::TempDir;

const std::vector<std::string> kGitEnv = {"HOME=/nonexistent", "GIT_CONFIG_NOSYSTEM=1",
                                          "GIT_COMMITTER_DATE=1700000000 +0000",
                                          "GIT_AUTHOR_DATE=1700000000 +0000", "PATH=/usr/bin:/bin"};

RunResult git(const std::string& repo, std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/git", "-c", "user.name=t", "-c", "user.email=t@example.org",
                             "-c", "tar.umask=002"});
  return testing::run(args, {.cwd = repo, .env = kGitEnv});
}

RunResult pack(const std::string& tree, const std::string& output, const std::string& comment,
               const std::string& mtime, bool compress = true) {
  std::vector<std::string> args = {FENU_PACK_BIN, "--comment", comment, "--mtime",
                                   mtime,         tree,        output};
  if (!compress) args.insert(args.begin() + 1, "--uncompressed");
  return testing::run(args);
}

void make_tree(const TempDir& dir) {
  const std::string long_dir = std::string(60, 'd'), long_file = std::string(70, 'f');
  for (const char* d : {"x", "a", "a/b", "a/b/c", "e"}) mkdir((dir / d).c_str(), 0755);
  mkdir((dir / long_dir).c_str(), 0755);
  testing::write_file(dir / (long_dir + "/" + long_file), "over a hundred bytes of name\n");
  testing::write_file(dir / "build.sh", "#!/bin/sh\necho build\n", 0755);
  testing::write_file(dir / "x.y", "sorts before x/\n");
  testing::write_file(dir / "x.z", "between x.y and x/\n");
  testing::write_file(dir / "x/in", "inside x\n");
  testing::write_file(dir / "x0", "after x/\n");
  testing::write_file(dir / "a/b/c/deep", std::string(70000, 'q'));
  testing::write_file(dir / "a/b/empty", "");
  testing::write_file(dir / "e/\xc3\xa9t\xc3\xa9", "utf-8 name\n");
}

// One 8,192-byte file: its end marker crosses the first 10,240-byte record.
void make_tree_ending_across_a_record(const TempDir& dir) {
  testing::write_file(dir / "eight-k", std::string(8192, 'k'));
}

// A tar stream whose end marker fills its last record exactly: a global
// header (1,024 bytes), one member of 512 + 7,680, and the marker's 1,024
// make 10,240; nothing after them.
void make_tree_ending_on_a_record(const TempDir& dir) {
  testing::write_file(dir / "fills", std::string(7680, 'r'));
}

// Paths at the edges of what ustar holds: exactly 100 bytes (the name field
// alone); a last element of exactly 100 bytes under a directory (a prefix
// and a full name field); a directory that fits only without its "/" (a prefix, then); and
// paths no prefix can hold, so that git archive gives them a pax path
// record named after the object id: directories (tree ids), a file and an
// executable one (blob ids), and a 990-byte path whose record length
// crosses from three digits to four.
void make_tree_at_name_length_edges(const TempDir& dir) {
  mkdir((dir / "p").c_str(), 0755);
  const std::string hundred = "p/" + std::string(94, 'h') + ".txt";  // not to be split
  testing::write_file(dir / hundred, "a 100-byte path\n");
  testing::write_file(dir / ("p/" + std::string(100, 'n')), "a 100-byte name in p\n");
  const std::string slash_needs_prefix = "p/" + std::string(98, 's');
  mkdir((dir / slash_needs_prefix).c_str(), 0755);
  testing::write_file(dir / (slash_needs_prefix + "/f"), "in a 100-byte directory\n");
  std::string deep;
  for (const char c : {'a', 'b', 'c', 'd'}) {
    deep += (deep.empty() ? "" : "/") + std::string(200, c);
    mkdir((dir / deep).c_str(), 0755);
  }
  testing::write_file(dir / (deep + "/run"), "#!/bin/sh\n", 0755);
  // Executable for its owner alone: git records 100755 all the same.
  testing::write_file(dir / (deep + "/owner-runs"), "#!/bin/sh\n", 0744);
  const std::string file = deep + "/" + std::string(990 - deep.size() - 1, 'f');
  ASSERT_EQ(file.size(), 990u);
  testing::write_file(dir / file, "a 990-byte path\n");
}

// Symbolic links, as git archive writes them (type 2, mode 0777, size 0):
// targets that fit the header's link field, one that fills it exactly, one
// a byte over (a pax linkpath record), absolute, climbing and dangling
// ones, a link to a directory (not followed: its files are packed once),
// and links under a directory whose name needs a pax path, so that the
// directory's tree id, which names its header, counts them, one of them
// needing both a path and a linkpath record.
void make_tree_with_links(const TempDir& dir) {
  for (const char* d : {"src", "src/schema", "contrib"}) mkdir((dir / d).c_str(), 0755);
  testing::write_file(dir / "README.md", "read me\n");
  testing::write_file(dir / "src/schema/x.sql", "create table x;\n");
  for (const auto& [link, target] : std::initializer_list<std::pair<std::string, std::string>>{
           {"README", "README.md"},
           {"contrib/x.sql", "../src/schema/x.sql"},
           {"contrib/schema", "../src/schema"},
           {"absolute", "/etc/hostname"},
           {"dangling", "nowhere/at/all"},
           {"fits", std::string(100, 't')},
           {"over", std::string(101, 'u')}})
    ASSERT_EQ(symlink(target.c_str(), (dir / link).c_str()), 0) << link;
  const std::string long_dir(200, 'l');
  mkdir((dir / long_dir).c_str(), 0755);
  ASSERT_EQ(symlink("../README.md", (dir / (long_dir + "/up")).c_str()), 0);
  ASSERT_EQ(symlink(std::string(300, 'v').c_str(), (dir / (long_dir + "/far")).c_str()), 0);
}

TEST(Pack, MatchesGitArchiveOfTheSameTree) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  const struct {
    const char* what;
    void (*make)(const TempDir&);
  } cases[] = {
      {"names, modes and order", make_tree},
      {"an end marker across a record boundary", make_tree_ending_across_a_record},
      {"an end marker that fills the last record", make_tree_ending_on_a_record},
      {"names at the edges of the ustar fields", make_tree_at_name_length_edges},
      {"symbolic links", make_tree_with_links},
  };
  for (const auto& c : cases) {
    TempDir repo;
    c.make(repo);
    ASSERT_EQ(git(repo.path(), {"init", "-q"}).exit_code, 0);
    ASSERT_EQ(git(repo.path(), {"add", "-A"}).exit_code, 0);
    ASSERT_EQ(git(repo.path(), {"commit", "-qm", "tree"}).exit_code, 0);
    const RunResult commit = git(repo.path(), {"rev-parse", "HEAD"});
    const RunResult archive = git(repo.path(), {"archive", "--format=tar", "HEAD"});
    ASSERT_EQ(archive.exit_code, 0) << archive.err;

    TempDir out;
    const RunResult packed =
        pack(repo.path(), out / "payload.tar.gz", commit.out.substr(0, 40), "1700000000");
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    const std::string payload = testing::read_file(out / "payload.tar.gz");
    const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    EXPECT_EQ(payload.substr(0, 10), header) << c.what;
    auto tar = testing::gunzip(payload);
    ASSERT_TRUE(tar) << tar.error();
    EXPECT_EQ(tar->size() % 10240, 0u) << c.what;
    EXPECT_EQ(tar->size(), archive.out.size()) << c.what;
    EXPECT_TRUE(*tar == archive.out) << c.what << ": the packed tar differs from git archive's";
  }
}

// The per-file pax headers of a tar stream, by the path they give: git
// archive names each after the member's object id.
std::map<std::string, std::string> pax_header_names(const std::string& tar) {
  std::map<std::string, std::string> names;
  for (size_t at = 0; at + 512 <= tar.size();) {
    const std::string_view header(tar.data() + at, 512);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    const size_t size = std::stoul(std::string(header.substr(124, 11)), nullptr, 8);
    if (header[156] == 'x') {
      const std::string records = tar.substr(at + 512, size);
      const size_t path = records.find(" path=");
      if (path != std::string::npos) {
        const size_t start = path + 6;
        names[records.substr(start, records.find('\n', start) - start)] =
            std::string(header.substr(0, header.find('\0')));
      }
    }
    at += 512 + (size + 511) / 512 * 512;
  }
  return names;
}

// git keeps no empty directories, so a directory's tree id, which names its
// pax header, leaves out a subdirectory with nothing in it (or nothing but
// such subdirectories), and no .git, which it never tracks.
TEST(Pack, TreeIdsLeaveOutWhatGitDoesNotKeep) {
  if (!testing::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempDir repo, out;
  const std::string long_dir = std::string(200, 'd');
  mkdir((repo / long_dir).c_str(), 0755);
  testing::write_file(repo / (long_dir + "/f"), "in a directory of a 200-byte name\n");
  ASSERT_EQ(git(repo.path(), {"init", "-q"}).exit_code, 0);
  ASSERT_EQ(git(repo.path(), {"add", "-A"}).exit_code, 0);
  ASSERT_EQ(git(repo.path(), {"commit", "-qm", "tree"}).exit_code, 0);
  const RunResult archive = git(repo.path(), {"archive", "--format=tar", "HEAD"});
  ASSERT_EQ(archive.exit_code, 0) << archive.err;
  mkdir((repo / (long_dir + "/empty")).c_str(), 0755);
  mkdir((repo / (long_dir + "/empty/emptier")).c_str(), 0755);
  mkdir((repo / (long_dir + "/.git")).c_str(), 0755);
  testing::write_file(repo / (long_dir + "/.git/HEAD"), "ref: refs/heads/main\n");
  ASSERT_EQ(pack(repo.path(), out / "p.tar", std::string(40, '0'), "0", false).exit_code, 0);
  const auto ours = pax_header_names(testing::read_file(out / "p.tar"));
  const auto gits = pax_header_names(archive.out);
  ASSERT_TRUE(gits.contains(long_dir + "/"));
  ASSERT_TRUE(ours.contains(long_dir + "/"));
  EXPECT_EQ(ours.at(long_dir + "/"), gits.at(long_dir + "/"));
}

// The tree's state changes with any edit, even one of the same size within
// the second of the last build: times are kept to the nanosecond.
TEST(Pack, StateSeesAnEditWithinTheSameSecond) {
  constexpr time_t kSecond = 1700000000;
  auto set_mtime = [](const std::string& path, long nanoseconds) {
    const timespec times[2] = {{kSecond, nanoseconds}, {kSecond, nanoseconds}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
  };
  auto ctime_seconds = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ctim.tv_sec : time_t{-1};
  };
  // The change time cannot be set: tried until the edit falls within the
  // same second as the state before it.
  for (int attempt = 0; attempt < 100; attempt++) {
    TempDir tree, out;
    testing::write_file(tree / "f", "before\n");
    ASSERT_TRUE(set_mtime(tree / "f", 100));
    const time_t before = ctime_seconds(tree / "f");
    ASSERT_EQ(testing::run({FENU_PACK_BIN, "--state", tree.path(), out / "1"}).exit_code, 0);
    testing::write_file(tree / "f", "after!\n");
    ASSERT_TRUE(set_mtime(tree / "f", 200));
    if (ctime_seconds(tree / "f") != before) continue;
    ASSERT_EQ(testing::run({FENU_PACK_BIN, "--state", tree.path(), out / "2"}).exit_code, 0);
    EXPECT_NE(testing::read_file(out / "1"), testing::read_file(out / "2"));
    return;
  }
  FAIL() << "no edit fell within one second in 100 attempts";
}

TEST(Pack, SameTreeSameBytes) {
  TempDir tree, out;
  make_tree(tree);
  const std::string comment(40, 'a');
  ASSERT_EQ(pack(tree.path(), out / "1", comment, "1789988260").exit_code, 0);
  ASSERT_EQ(pack(tree.path(), out / "2", comment, "1789988260").exit_code, 0);
  EXPECT_TRUE(testing::read_file(out / "1") == testing::read_file(out / "2"));
  // The uncompressed form is the same tar.
  ASSERT_EQ(pack(tree.path(), out / "3", comment, "1789988260", false).exit_code, 0);
  EXPECT_TRUE(testing::read_file(out / "3") == testing::gunzip(testing::read_file(out / "1")));
}

const std::string kWayOut =
    "fenu-pack: the payload carries only directories, regular files and symbolic links the build "
    "can read: move anything else out of the tree, and make what it cannot read readable\n";

// A Unix socket bound at `path`, left in place once closed.
bool make_socket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// What git archive could not carry stops the pack before anything is
// written, every such member named in walk order, not only the first;
// links beside them are no reason.
TEST(Pack, RefusesWhatItCannotCarry) {
  const struct {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::vector<std::string> says;  // each line, after TREE/
  } cases[] = {
      {"a FIFO",
       [](const TempDir& t) { mkfifo((t / "sub/fifo").c_str(), 0644); },
       {"sub/fifo: a FIFO cannot be packed"}},
      {"a FIFO, a socket and another FIFO, beside links",
       [](const TempDir& t) {
         mkfifo((t / "sub/fifo").c_str(), 0644);
         mkfifo((t / "z-last").c_str(), 0644);
         ASSERT_TRUE(make_socket(t / "a.sock"));
         (void)!symlink("/nowhere", (t / "dangling").c_str());
         (void)!symlink("ok", (t / "sub/link").c_str());
       },
       {"a.sock: a socket cannot be packed", "sub/fifo: a FIFO cannot be packed",
        "z-last: a FIFO cannot be packed"}},
  };
  for (const auto& c : cases) {
    TempDir tree, out;
    mkdir((tree / "sub").c_str(), 0755);
    testing::write_file(tree / "sub/ok", "fine\n");
    c.make(tree);
    const RunResult r = pack(tree.path(), out / "payload.tar.gz", std::string(40, '0'), "0");
    EXPECT_EQ(r.exit_code, 1) << c.what;
    std::string says;
    for (const std::string& line : c.says) says += "fenu-pack: " + tree / line + "\n";
    EXPECT_EQ(r.err, says + kWayOut) << c.what;
    EXPECT_EQ(r.out, "") << c.what << ": nothing packed, so nothing left out";
    EXPECT_FALSE(testing::exists(out / "payload.tar.gz")) << c.what;
    EXPECT_FALSE(testing::exists(out / "payload.tar.gz.tmp")) << c.what;
  }
}

#ifdef FENU_SPOOF_LSTAT
// A file that was a regular file when the walk looked at it, and is a
// symbolic link when the pack opens it (swapped for one in between, which
// testutil/spoof_lstat.c makes happen every time): the pack does not follow
// the link out of the tree, and refuses it.
TEST(Pack, DoesNotFollowALinkSwappedInAfterTheWalk) {
  TempDir tree, out;
  testing::write_file(out / "outside", "what the link leads to\n");
  ASSERT_EQ(symlink((out / "outside").c_str(), (tree / "swapped").c_str()), 0);
  testing::RunOptions spoofed;
  spoofed.env = {"LD_PRELOAD=" FENU_SPOOF_LSTAT, "FENU_SPOOF_REGULAR=swapped"};
  const RunResult state =
      testing::run({FENU_PACK_BIN, "--state", tree.path(), out / "state"}, spoofed);
  ASSERT_EQ(state.exit_code, 0) << state.err;
  EXPECT_TRUE(testing::read_file(out / "state").starts_with(std::to_string(S_IFREG | 0777) + " "))
      << "the walk did not take the link for a file";
  const RunResult r = testing::run({FENU_PACK_BIN, "--comment", std::string(40, '0'), "--mtime",
                                    "0", tree.path(), out / "payload.tar.gz"},
                                   spoofed);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "fenu-pack: " + (tree / "swapped") + ": Too many levels of symbolic links\n" + kWayOut);
  EXPECT_FALSE(testing::exists(out / "payload.tar.gz"));
}
#endif

// Files and directories the build cannot read, each named, with a FIFO
// among them.
TEST(Pack, RefusesUnreadableFiles) {
  TempDir tree, out;
  testing::write_file(tree / "secret", "x", 0);
  testing::write_file(tree / "readable", "x");
  mkdir((tree / "closed").c_str(), 0);
  mkfifo((tree / "fifo").c_str(), 0644);
  testing::write_file(tree / "z", "x", 0200);
  chmod(out.path().c_str(), 0777);
  const RunResult r = testing::run(
      {FENU_PACK_BIN, "--comment", std::string(40, '0'), "--mtime", "0", tree.path(), out / "p"},
      {.as_nobody = true});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "fenu-pack: " + (tree / "closed") + ": Permission denied\n" +
                       "fenu-pack: " + (tree / "fifo") + ": a FIFO cannot be packed\n" +
                       "fenu-pack: " + (tree / "secret") + ": Permission denied\n" +
                       "fenu-pack: " + (tree / "z") + ": Permission denied\n" + kWayOut);
  EXPECT_FALSE(testing::exists(out / "p"));
}

// The names and modes a packed payload holds, read back with our own reader.
std::vector<std::string> listing(const std::string& payload_path) {
  auto tar = testing::gunzip(testing::read_file(payload_path));
  EXPECT_TRUE(tar);
  testing::MemorySource source(*tar);
  TarReader reader(source);
  Entry entry;
  std::vector<std::string> out;
  while (*reader.next(entry)) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.mode));
    out.push_back(std::string(mode) + " " + entry.name);
  }
  return out;
}

// Names past what a ustar header holds, modes as git gives them, and no
// .git at any depth: a checkout's own repository, a submodule's (a file
// naming one elsewhere), a nested repository's (its configuration may hold
// a remote's token): git tracks none of them. Each left out is said; the
// nested trees' own files are packed.
TEST(Pack, LayoutOfMembers) {
  TempDir tree, out;
  for (const char* d : {".git", "sub", "nested", "nested/.git", "nested/.git/objects"})
    mkdir((tree / d).c_str(), 0755);
  testing::write_file(tree / ".git/HEAD", "ref\n");
  testing::write_file(tree / "sub/.git", "gitdir: ../.git/modules/sub\n");
  testing::write_file(tree / "sub/own.c", "x\n");
  testing::write_file(tree / "nested/.git/config", "url = https://token@example.org/\n");
  testing::write_file(tree / "nested/file", "x\n");
  const std::string long_name(120, 'n');  // one element: no ustar prefix can hold it
  testing::write_file(tree / long_name, "x\n");
  const std::string long_dir(200, 'd');  // longer than the 155-byte prefix field
  mkdir((tree / long_dir).c_str(), 0755);
  testing::write_file(tree / (long_dir + "/f"), "x\n");
  testing::write_file(tree / "run", "x\n", 0700);
  testing::write_file(tree / "ro", "x\n", 0400);
  const RunResult packed = pack(tree.path(), out / "p.tar.gz", std::string(40, 'b'), "5");
  ASSERT_EQ(packed.exit_code, 0);
  EXPECT_EQ(packed.out, "left out: " + tree / ".git\n" + "left out: " + tree / "nested/.git\n" +
                            "left out: " + tree / "sub/.git\n");
  const std::vector<std::string> want = {"0666 pax_global_header",
                                         "0775 " + long_dir + "/",
                                         "0664 " + long_dir + "/f",
                                         "0775 nested/",
                                         "0664 nested/file",
                                         "0664 " + long_name,
                                         "0664 ro",
                                         "0775 run",
                                         "0775 sub/",
                                         "0664 sub/own.c"};
  EXPECT_EQ(listing(out / "p.tar.gz"), want);
  // GNU tar reads the long names from the pax headers too.
  const RunResult gnu = testing::run({"/bin/tar", "-tzf", out / "p.tar.gz"});
  EXPECT_EQ(gnu.out, long_dir + "/\n" + long_dir + "/f\nnested/\nnested/file\n" + long_name +
                         "\nro\nrun\nsub/\nsub/own.c\n");
}

TEST(Pack, RejectsBadSettings) {
  TempDir tree, out;
  const std::string comment(40, 'a');
  const struct {
    std::string comment, mtime;
    std::string says;
  } cases[] = {
      {std::string(39, 'a'), "0",
       "--comment wants 40 lowercase hexadecimal digits, not \"" + std::string(39, 'a') + "\""},
      {std::string(40, 'A'), "0",
       "--comment wants 40 lowercase hexadecimal digits, not \"" + std::string(40, 'A') + "\""},
      {comment, "-1", "--mtime wants whole seconds since 1970, not \"-1\""},
      {comment, "12x", "--mtime wants whole seconds since 1970, not \"12x\""},
      {comment, "99999999999", "--mtime wants whole seconds since 1970, not \"99999999999\""},
      {comment, "8589934592", "--mtime wants whole seconds since 1970, not \"8589934592\""},
  };
  for (const auto& c : cases) {
    const RunResult r = pack(tree.path(), out / "p", c.comment, c.mtime);
    EXPECT_EQ(r.exit_code, 1) << c.says;
    EXPECT_EQ(r.err, "fenu-pack: " + c.says + "\n");
    EXPECT_FALSE(testing::exists(out / "p"));
  }
  // The largest time eleven octal digits hold is a time.
  const RunResult last = pack(tree.path(), out / "last.tar", comment, "8589934591", false);
  EXPECT_EQ(last.exit_code, 0) << last.err;
  EXPECT_EQ(testing::read_file(out / "last.tar").substr(136, 12), std::string("77777777777\0", 12));
  const RunResult r = testing::run({FENU_PACK_BIN, "--comment", comment, tree.path(), out / "p"});
  EXPECT_EQ(r.err,
            "fenu-pack: usage: fenu-pack [--uncompressed] --comment HEX40 --mtime SECONDS TREE "
            "OUTPUT\n");
}

}  // namespace
}  // namespace fenu::payload
