// The executable as users run it: arguments, output lines and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "testutil/testutil.h"

namespace fenu {
namespace {

using testing::RunResult;
using testing::TempDir;

// The destination follows as the user typed it, not in its cleaned form, so tests append their own
// argument.
const std::string kSuccessPrefix = "Extracted fenu source to ";

// Only the first argument counts as an option, and only in its exact spelling. Anything else,
// including --extract without a directory, falls back to the default destination and still exits
// with 0. An empty directory means the working directory, and the line then ends right after "to
// ".
TEST(Main, CommandLineTable) {
  const struct {
    std::vector<std::string> args;
    const char* written;  // the directory the tree lands in, relative to the working directory
    std::string out;
  } cases[] = {
      {{}, "fenu-source", kSuccessPrefix + "fenu-source\n"},
      {{"--extract", "out"}, "out", kSuccessPrefix + "out\n"},
      {{"--extract", "out/"}, "out", kSuccessPrefix + "out/\n"},
      {{"--extract", "out//"}, "out", kSuccessPrefix + "out//\n"},
      {{"--extract", "a/../out", "ignored"}, "out", kSuccessPrefix + "a/../out\n"},
      {{"--extract"}, "fenu-source", kSuccessPrefix + "fenu-source\n"},
      {{"--extract=out"}, "fenu-source", kSuccessPrefix + "fenu-source\n"},
      {{"--EXTRACT", "out"}, "fenu-source", kSuccessPrefix + "fenu-source\n"},
      {{"-v"}, "fenu-source", kSuccessPrefix + "fenu-source\n"},
      {{"--versions"}, "fenu-source", kSuccessPrefix + "fenu-source\n"},
      {{"word", "--version"}, "fenu-source", kSuccessPrefix + "fenu-source\n"},
      {{"word", "--extract", "out"}, "fenu-source", kSuccessPrefix + "fenu-source\n"},
      {{"--extract", "."}, ".", kSuccessPrefix + ".\n"},
      {{"--extract", ""}, ".", kSuccessPrefix + "\n"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, so the count below sees this run's files alone.
    TempDir cwd;
    std::vector<std::string> argv = {FENU_SRC_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = testing::run(argv, {.cwd = cwd.path()});
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, "") << what;
    const std::string root = cwd / c.written;
    EXPECT_TRUE(testing::is_regular(root + "/.github/CODEOWNERS")) << what;
    // The exact count catches stray entries as well as missing ones.
    EXPECT_EQ(testing::list_tree(root).size(), 80u) << what;
  }
}

TEST(Main, AbsoluteDestinationIsPrintedAsTyped) {
  TempDir cwd, target;
  // The doubled and trailing slashes must survive in the printed line, although the tree lands in
  // plain "tree".
  const std::string dest = target.path() + "//tree/";
  const RunResult r = testing::run({FENU_SRC_BIN, "--extract", dest}, {.cwd = cwd.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kSuccessPrefix + dest + "\n");
  EXPECT_TRUE(testing::is_regular(target / "tree/build.sh"));
  EXPECT_TRUE(testing::list_tree(cwd.path()).empty());
}

TEST(Main, Version) {
  // Whatever follows --version is ignored, even a complete --extract.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--version", "--extract", "out"}, {"--version", "junk"}}) {
    TempDir cwd;
    std::vector<std::string> argv = {FENU_SRC_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = testing::run(argv, {.cwd = cwd.path()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "fenu 2.2.16\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(testing::list_tree(cwd.path()).empty()) << "--version wrote something";
  }
}

TEST(Main, FailureLineAndStatus) {
  TempDir cwd;
  const RunResult r = testing::run({FENU_SRC_UNSAFE_BIN, "--extract", "out"}, {.cwd = cwd.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unsafe archive path \"a/../../evil\"\n");
  // Extraction stops at the bad member and does not undo what came before it: a/f stays on disk.
  EXPECT_EQ(testing::list_tree(cwd.path()),
            (std::vector<std::string>{"out/", "out/a/", "out/a/f"}));
}

TEST(Main, FileSystemFailure) {
  TempDir cwd;
  // A regular file sits where the default directory should go.
  testing::write_file(cwd / "fenu-source", "in the way\n");
  const RunResult r = testing::run({FENU_SRC_BIN}, {.cwd = cwd.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mkdir fenu-source: not a directory\n");
}

TEST(Main, PermissionDeniedAsAnOrdinaryUser) {
  TempDir cwd;
  // Mode 0555 withholds write permission. The run gives up root because root is not held back by
  // permission bits.
  mkdir((cwd / "locked").c_str(), 0555);
  const RunResult r = testing::run({FENU_SRC_BIN, "--extract", "locked/out"},
                                   {.cwd = cwd.path(), .as_nobody = true});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "mkdir locked/out: permission denied\n");
}

TEST(Main, FileSizeLimitIsAWriteError) {
  TempDir cwd;
  // The payload's first file is 240 bytes; the failure line fits the limit.
  const RunResult r = testing::run({FENU_SRC_UNSAFE_BIN, "--extract", "out"},
                                   {.cwd = cwd.path(), .file_size_limit = 100});
  // Going over the limit raises SIGXFSZ, which by default kills the process. No signal here means
  // the write itself failed and was reported like any other error.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "write out/a/f: file too large\n");
  EXPECT_EQ(r.out, "");
}

// Memory refused is a failure like any other: one line and status 1. The
// payload's one member has a name of nearly 1 MiB; the address space is
// capped from just what --version needs upwards, so that somewhere on the
// way the name no longer fits.
TEST(Main, OutOfMemoryIsAFailureLine) {
#ifdef FENU_SANITIZED
  GTEST_SKIP() << "the sanitizers bring their own allocator and reserve far more address space";
#else
  if (testing::emulated()) GTEST_SKIP() << "under an emulator the cap would be the emulator's";
  constexpr size_t kStep = 64 << 10;
  size_t limit = kStep;
  // Finds the smallest cap under which the program starts at all, which depends on the system and
  // its libraries. Starting from there keeps the second loop short.
  for (; limit < (64u << 20); limit += kStep) {
    const RunResult r =
        testing::run({FENU_SRC_LONG_NAME_BIN, "--version"}, {.address_space_limit = limit});
    if (r.exit_code == 0) break;
  }
  ASSERT_LT(limit, 64u << 20) << "--version never ran";
  bool saw_out_of_memory = false;
  // Climbs at most 4 MiB further, 64 steps of 64 KiB, which leaves room for several copies of a
  // name of nearly 1 MiB.
  for (const size_t end = limit + (4u << 20); limit < end; limit += kStep) {
    TempDir cwd;
    const RunResult r = testing::run({FENU_SRC_LONG_NAME_BIN, "--extract", "out"},
                                     {.cwd = cwd.path(), .address_space_limit = limit});
    EXPECT_EQ(r.signal, 0) << limit;
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << limit << ": exit " << r.exit_code;
    // Something on stderr if and only if the run failed, at every cap tried.
    EXPECT_EQ(r.exit_code == 0, r.err.empty()) << limit;
    if (r.exit_code == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A tight cap may also fail with some other line. That is tolerated, and the search goes on
    // until the expected one turns up.
    if (r.err == "out of memory\n") saw_out_of_memory = r.exit_code == 1;
    if (saw_out_of_memory) break;
  }
  EXPECT_TRUE(saw_out_of_memory) << "no cap made the run say \"out of memory\" with status 1";
#endif
}

TEST(Main, SecondRunSucceeds) {
  TempDir cwd;
  ASSERT_EQ(testing::run({FENU_SRC_BIN}, {.cwd = cwd.path()}).exit_code, 0);
  // The second run must replace the edited file, not keep it or stop because it exists.
  testing::write_file(cwd / "fenu-source/README.md", "edited\n");
  const RunResult r = testing::run({FENU_SRC_BIN}, {.cwd = cwd.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testing::read_file(cwd / "fenu-source/README.md"),
            testing::read_file(FENU_SOURCE_DIR "/stand-in-tree/README.md"));
}

// Writing the outcome to a pipe nobody reads has to end the process by the signal, as with
// ordinary command-line tools, not with an error status.
TEST(Main, ClosedPipeEndsTheProcessBySigpipe) {
  TempDir cwd;
  RunResult r =
      testing::run({FENU_SRC_BIN, "--version"}, {.cwd = cwd.path(), .close_stdout_reader = true});
  EXPECT_EQ(r.signal, SIGPIPE);
  r = testing::run({FENU_SRC_BIN}, {.cwd = cwd.path(), .close_stdout_reader = true});
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_TRUE(testing::is_regular(cwd / "fenu-source/build.sh"));  // the work was done first
  r = testing::run({FENU_SRC_UNSAFE_BIN}, {.cwd = cwd.path(), .close_stderr_reader = true});
  EXPECT_EQ(r.signal, SIGPIPE);
  // Also when the parent left the signal ignored, or blocked.
  r = testing::run({FENU_SRC_BIN, "--version"},
                   {.cwd = cwd.path(), .close_stdout_reader = true, .ignore_sigpipe = true});
  EXPECT_EQ(r.signal, SIGPIPE);
  r = testing::run({FENU_SRC_BIN, "--version"},
                   {.cwd = cwd.path(), .close_stdout_reader = true, .block_sigpipe = true});
  EXPECT_EQ(r.signal, SIGPIPE);
  // A process ended by a signal has no exit status, which RunResult shows as -1.
  EXPECT_EQ(r.exit_code, -1);
}

// A non-blocking pipe takes part of a long line and then refuses more until it is drained, so the
// writer has to wait and resume. The 100,000 slashes also go far beyond Linux's path limit of 4096
// bytes, so the destination has to be shortened before it reaches the system.
TEST(Main, LongLineToANonBlockingPipeIsWrittenWhole) {
  TempDir cwd;
  // Printed as typed, and far longer than the pipe holds.
  const std::string dest = "out" + std::string(100'000, '/');
  const RunResult r = testing::run({FENU_SRC_BIN, "--extract", dest},
                                   {.cwd = cwd.path(), .nonblocking_stdout_pipe = true});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Compared inside EXPECT_TRUE so that a failure prints the length and not the whole line.
  EXPECT_TRUE(r.out == kSuccessPrefix + dest + "\n") << r.out.size() << " bytes";
  EXPECT_TRUE(testing::is_regular(cwd / "out/build.sh"));
}

// A signal that interrupts the line's write, its handler installed without
// SA_RESTART, makes the write return EINTR: the line is written all the
// same. The write is seen blocked on a full pipe (the kernel says so in
// /proc) before the signal is sent, and the pipe drained only after.
TEST(Main, AnInterruptedLineIsWrittenWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Full: a write of the line can take nothing, so it blocks whole.
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string block(4096, 'f');
  size_t filled = 0;
  for (;;) {
    if (const ssize_t n = write(fds[1], block.data(), block.size()); n > 0) {
      filled += static_cast<size_t>(n);
    } else if (write(fds[1], "f", 1) == 1) {  // the last bytes one at a time
      filled++;
    } else {
      break;
    }
  }
  ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
  std::vector<std::string> argv;
  for (std::string_view e = FENU_EMULATOR; !e.empty();) {
    const size_t space = e.find(' ');
    argv.emplace_back(e.substr(0, space));
    e = space == std::string_view::npos ? "" : e.substr(space + 1);
  }
  argv.push_back(FENU_CONSOLE_EINTR_BIN);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  // Blocked in the write, on the full pipe. Where a kernel says nowhere
  // (wchan 0) for a process seen asleep before and after, again and
  // again, it does not tell.
  const std::string proc = "/proc/" + std::to_string(child);
  const auto asleep = [&] {
    const std::string stat = testing::read_file(proc + "/stat");
    const size_t name_end = stat.rfind(") ");
    return name_end != std::string::npos && stat[name_end + 2] == 'S';
  };
  for (int untold = 0;;) {
    int early = 0;
    ASSERT_EQ(waitpid(child, &early, WNOHANG), 0) << "it ended before writing: " << early;
    const bool before = asleep();
    const std::string where = testing::read_file(proc + "/wchan");
    if (where.ends_with("pipe_write")) break;  // or anon_pipe_write, as kernels name it
    untold = before && where == "0" && asleep() ? untold + 1 : 0;
    if (untold == 1000) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      GTEST_SKIP() << "the kernel does not say where a process waits (" << proc << "/wchan)";
    }
    sched_yield();
  }
  // The signal, and the pipe drained only once it was taken (no longer
  // pending), which ends the blocked write with EINTR: drained sooner, the
  // write would go through before the signal is taken.
  ASSERT_EQ(kill(child, SIGUSR1), 0);
  const auto pending = [&] {
    std::istringstream status(testing::read_file(proc + "/status"));
    bool found = false;
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigPnd:") && !line.starts_with("ShdPnd:")) continue;
      found = found || (std::stoull(line.substr(7), nullptr, 16) >> (SIGUSR1 - 1) & 1) != 0;
    }
    return found;
  };
  while (pending()) sched_yield();
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got.size(), filled + 101);
  EXPECT_EQ(got.substr(filled), std::string(100, 'x') + "\n");
}

TEST(Main, UnwritableStdoutIsNotReported) {
  TempDir cwd;
  // stdout closed entirely: the write fails with EBADF, and the status stays 0.
  const RunResult r =
      testing::run({FENU_SRC_BIN, "--version"}, {.cwd = cwd.path(), .close_stdout = true});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace fenu
