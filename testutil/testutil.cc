/*
 * Gives tests scratch directories, small file helpers and two ways to run something in a child
 * process. run() executes a program and collects its output through files in a scratch directory,
 * or through a pipe when the test wants a reader that is gone or slow. as_nobody() instead forks
 * and calls a function in the child, sending back only its result. Helpers that return no error
 * value throw on the failures they check for, while the forked children leave through _exit().
 */
#include "testutil/testutil.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fenu::testing {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/fenu-test-XXXXXX";
  // mkdtemp replaces the X's inside the pattern itself, so the path is taken from it only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Open for everyone, so that the unprivileged cases can reach inside.
  chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() { remove_all(path_); }

void remove_all(const std::string& path) {
  // Restore write and search permission first, so that nothing is left behind.
  nftw(
      path.c_str(),
      [](const char* p, const struct stat* st, int type, FTW*) {
        if (type == FTW_D || type == FTW_DNR) chmod(p, (st->st_mode & 07777) | 0700);
        return 0;
      },
      16, FTW_PHYS);
  // Contents come before their directory, which must be empty to be removed. The comma discards
  // the result of remove(), since a nonzero return would stop the walk at the first failure.
  // FTW_PHYS removes symbolic links themselves rather than entering what they point to.
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p), 0; }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// The mode counts only when the file is created, and the umask trims it; an existing file is
// emptied and keeps its permissions.
void write_file(const std::string& path, std::string_view content, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
    throw std::runtime_error("cannot write " + path);
  close(fd);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path that cannot be examined gives 0, the same as a file with no permission bits.
mode_t permissions(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> list_tree(const std::string& root) {
  // nftw passes no user data to its callback, so the lambda reaches these through statics. Two
  // calls must not overlap in different threads.
  static std::vector<std::string>* out;
  static size_t skip;
  std::vector<std::string> names;
  out = &names;
  // Drops the root and one slash: for "/tmp/a" skip is 7, and "/tmp/a/b/c" becomes "b/c". The root
  // must come without a trailing slash.
  skip = root.size() + 1;
  nftw(
      root.c_str(),
      [](const char* p, const struct stat*, int type, FTW* ftw) {
        // The root's own path is shorter than skip, so substr would throw on it.
        if (ftw->level == 0) return 0;
        out->push_back(std::string(p).substr(skip) + (type == FTW_D ? "/" : ""));
        return 0;
      },
      16, FTW_PHYS);
  std::sort(names.begin(), names.end());
  return names;
}

// Prepares the command and its pipes before the fork; the child then sets up descriptors, limits
// and user, in that order, and executes it. The argument list must not be empty. Exit code 126
// from the child means a checked setup step failed, 127 that execve did.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  TempDir capture;
  const std::string out_path = capture / "out", err_path = capture / "err",
                    rss_path = capture / "rss";
  std::vector<std::string> program = argv;
  const bool ours = argv[0].starts_with(FENU_BINARY_DIR "/");
  if (options.as_nobody && ours) {
    // The unprivileged user may not reach the build tree (a checkout under
    // /root, say): it runs a copy in the capture directory, open to all.
    program[0] = capture / "program";
    write_file(program[0], read_file(argv[0]), 0755);
    // The umask may have trimmed the mode at creation: 077 would leave 0700, which the
    // unprivileged user could not execute.
    chmod(program[0].c_str(), 0755);
  }
  if (ours && emulated()) {
    std::vector<std::string> emulator;
    std::istringstream words(FENU_EMULATOR);
    for (std::string word; words >> word;) emulator.push_back(word);
    program.insert(program.begin(), emulator.begin(), emulator.end());
  }
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (options.close_stdout_reader && pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  if (options.close_stderr_reader && pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  // A pipe nobody reads: its reader goes before the child exists, so that no
  // write of the child can ever find one.
  for (int* p : {out_pipe, err_pipe}) {
    if (p[0] >= 0) close(p[0]), p[0] = -1;
  }
  int slow_out[2] = {-1, -1};
  if (options.nonblocking_stdout_pipe) {
    if (pipe2(slow_out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    (void)fcntl(slow_out[1], F_SETPIPE_SZ, 4096);
    // The flag belongs to the open pipe end, not to the descriptor number, so it survives the
    // child's dup2. With the small capacity asked for above, a fast writer soon meets EAGAIN.
    fcntl(slow_out[1], F_SETFL, fcntl(slow_out[1], F_GETFL) | O_NONBLOCK);
    out_pipe[1] = slow_out[1];
  }

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    auto redirect = [](int fd, int pipe_fds[2], const std::string& file) {
      int target;
      if (pipe_fds[1] >= 0) {
        target = pipe_fds[1];
      } else {
        target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      }
      dup2(target, fd);  // without close-on-exec, whatever the original had
      close(target);
    };
    redirect(STDOUT_FILENO, out_pipe, out_path);
    if (options.close_stdout) close(STDOUT_FILENO);
    redirect(STDERR_FILENO, err_pipe, err_path);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
    if (options.block_sigpipe) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    if (options.address_space_limit != 0) {
      const rlimit limit{options.address_space_limit, options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.file_size_limit != 0) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // Groups go first and the user last, because after setuid the process no longer has the
    // privilege to change the others.
    if (options.as_nobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(126);
    std::vector<char*> args, env;
    // The peak is measured by /usr/bin/time from a fresh child of its own: a
    // child forked from here would count this test process's pages as well.
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", rss_path};
    if (options.measure_peak_rss) {
      for (const auto& a : timed) args.push_back(const_cast<char*>(a.c_str()));
    }
    for (const auto& a : program) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : options.env) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    // No PATH search takes place, so the first word must be a usable path. The environment is
    // exactly what the options list, with nothing inherited.
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  for (int* p : {out_pipe, err_pipe}) {
    // The parent's copy of the write end must go, or the read loop below would never see the end
    // of the stream.
    if (p[1] >= 0) close(p[1]);
  }
  RunResult result;
  if (slow_out[0] >= 0) {
    char buffer[4096];
    // Drained before waiting for the child, which might otherwise be unable to finish its output
    // into a full pipe. EAGAIN cannot arise here, since only the write end is nonblocking.
    for (ssize_t n; (n = read(slow_out[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) result.out.append(buffer, static_cast<size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
    close(slow_out[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // The capture file exists only if no pipe took its place; read_file would throw on a missing
  // one.
  if (!options.close_stdout_reader && !options.nonblocking_stdout_pipe)
    result.out = read_file(out_path);
  if (!options.close_stderr_reader) result.err = read_file(err_path);
  if (options.measure_peak_rss) {
    // The figure is the last line; a line about the exit status may come first.
    std::string rss = read_file(rss_path);
    while (!rss.empty() && rss.back() == '\n') rss.pop_back();
    // With "some message\n5120" the part after the last newline is 5120. With a single line rfind
    // gives npos, and adding 1 wraps to 0, which takes the whole text.
    result.max_rss_kib = std::stol(rss.substr(rss.rfind('\n') + 1));
  }
  return result;
}

// The body runs in a forked copy of the process, so whatever it changes in memory is lost to the
// caller; its files stay, and its result returns through the pipe.
Result<> as_nobody(const std::function<Result<>()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return fail("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    Result<> r = body();
    // "+" for success, "-" and the message for an error.
    const std::string report = r ? "+" : "-" + r.error().message;
    (void)!write(fds[1], report.data(), report.size());
    _exit(0);
  }
  // Without this the loop below would wait forever on the parent's own write end.
  close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A report always starts with a sign, so an empty one means the child ended before writing: it
  // could not change user, say, or the body crashed.
  if (report.empty()) return fail("the unprivileged child failed to run");
  if (report[0] == '+') return {};
  return fail(report.substr(1));
}

}  // namespace fenu::testing
