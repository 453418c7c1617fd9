/*
 * Starts programs in two ways and turns how they ended into a Result. run_captured() forks a child
 * into its own process group, then watches its two pipes, its exit, a deadline and the signal
 * recorded in g_signal; output_of() narrows that to standard output. run() leaves the child the
 * standard streams, ignores the signals itself meanwhile and waits through wait_for() with no time
 * limit. Signals are recorded for run_captured() only once end_children_on_signals() was called.
 */
#include "decide/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace fenu::decide {
namespace {

// The pointers lead into `argv`'s own strings, so `argv` must outlive the result unchanged. The
// null at the end is where exec and posix_spawn stop.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

Result<int> wait_for(pid_t pid, const std::string& program) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("wait for " + program + ": " + std::strerror(errno));
  }
  if (WIFSIGNALED(status)) {
    return fail(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
  }
  return WEXITSTATUS(status);
}

volatile sig_atomic_t g_signal = 0;

void record(int signal) { g_signal = signal; }

// Monotonic, so a change of the wall clock moves no deadline; 2 s and 345678901 ns give 2345.
int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Ends the group `pid` leads: SIGTERM, a few seconds to go, then SIGKILL,
// and reaps its leader.
void end_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  int64_t until = now_ms() + 5000;
  int status;
  // waitpid() gives 0 while the leader still runs. The loop ends once it is reaped or 5 seconds
  // are over; SIGKILL follows in both cases, for members of the group that outlived SIGTERM.
  while (::waitpid(pid, &status, WNOHANG) == 0 && now_ms() < until) {
    timespec pause{0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(-pid, SIGKILL);
  // Where the loop above reaped the leader already, this fails at once with ECHILD and ends.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string shown(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& arg : argv) out += (out.empty() ? "" : " ") + arg;
  return out;
}

}  // namespace

void end_children_on_signals() {
  struct sigaction action {};
  action.sa_handler = record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait is interrupted, and sees it
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int ending_signal() { return g_signal; }

Result<Ran> run_captured(const std::vector<std::string>& argv, int seconds) {
  // A recorded signal stays recorded, so no later call starts anything.
  if (g_signal != 0) return fail("interrupted");
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return fail(std::string("pipe: ") + std::strerror(errno));
  }
  auto args = c_argv(argv);
  pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    return fail(std::string("fork: ") + std::strerror(error));
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // exec would keep an ignored signal ignored; at its default, SIGTERM from end_group() can end
    // the program.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execvp(args[0], args.data());
    const char* why = std::strerror(errno);
    ::dprintf(2, "cannot run %s: %s\n", args[0], why);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // as the child does, whichever runs first
  ::close(out[1]);
  ::close(err[1]);
  // With the write ends closed here, a pipe reads end of file once the last process holding it
  // closes it or is gone.
  Ran ran;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&ran.out, &ran.err};
  int open = 2;
  int64_t deadline = now_ms() + static_cast<int64_t>(seconds) * 1000;
  bool exited = false;
  int status = 0;
  std::string ended;
  // Both conditions are needed: a program may exit while something it started still holds its
  // output, or close its output and run on.
  while (open > 0 || !exited) {
    if (g_signal != 0) {
      ended = "interrupted";
      break;
    }
    int64_t left = deadline - now_ms();
    if (left <= 0) {
      ended = "did not end within " + std::to_string(seconds) + " seconds";
      break;
    }
    if (!exited) {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) exited = true;
    }
    if (open == 0) {
      // Its output is closed; it is still running: look again shortly.
      timespec pause{0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
      continue;
    }
    // At most 200 ms at a time, so that a signal or the exit is noticed soon: with 1500 ms left it
    // waits 200, with 120 left it waits 120.
    int ready = ::poll(fds, 2, static_cast<int>(left < 200 ? left : 200));
    if (ready < 0 && errno != EINTR) {
      ended = std::string("poll: ") + std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll() skips a negative descriptor, and so do the loops here.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  if (!ended.empty()) {
    if (exited) {
      ::kill(-pid, SIGKILL);  // what it left running, which holds its output
    } else {
      end_group(pid);
    }
    return fail(shown(argv) + " " + ended);
  }
  if (WIFEXITED(status)) {
    ran.status = WEXITSTATUS(status);
  } else {
    // As a shell reports it: ended by signal 9, the status is 137.
    ran.signal = WTERMSIG(status);
    ran.status = 128 + ran.signal;
  }
  return ran;
}

Result<std::string> output_of(const std::vector<std::string>& argv, int seconds) {
  auto ran = run_captured(argv, seconds);
  if (!ran) return std::unexpected(ran.error());
  if (ran->signal != 0) {
    return fail(argv[0] + " was ended by signal " + std::to_string(ran->signal));
  }
  // What the child said where it could not run argv[0].
  if (ran->status == 127 && ran->out.empty() && ran->err.starts_with("cannot run "))
    return fail(ran->err.substr(0, ran->err.find('\n')));
  return std::move(ran->out);
}

Result<> run(const std::vector<std::string>& argv) {
  // Ignored here while it runs, and at their default for it.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  // An ignored signal stays ignored across exec, so the child needs these set back explicitly.
  sigset_t defaults;
  sigemptyset(&defaults);
  struct sigaction ignore = {}, old[3];
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < 3; i++) {
    sigaddset(&defaults, signals[i]);
    sigaction(signals[i], &ignore, &old[i]);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  auto args = c_argv(argv);
  // Gives the error number as its result, not in errno.
  const int spawned = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  Result<int> status = spawned == 0 ? wait_for(pid, argv[0])
                                    : fail("cannot run " + argv[0] + ": " + std::strerror(spawned));
  // Put back before either result is returned, once the wait is over.
  for (int i = 0; i < 3; i++) sigaction(signals[i], &old[i], nullptr);
  if (!status) return std::unexpected(status.error());
  if (*status != 0) return fail(argv[0] + " failed (exit status " + std::to_string(*status) + ")");
  return {};
}

}  // namespace fenu::decide
