/*
 * Starts a program in a process group of its own, collects both its output streams through pipes
 * and ends the whole group on a timeout or signal. The signal handler only stores a number in
 * g_signal; run() looks at it before it forks and on each turn of its loop, and does the ending
 * itself. Once a signal has been recorded it stays recorded, so later calls of run() fail at once.
 */
#include "release/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fenu::release {

namespace {

volatile sig_atomic_t g_signal = 0;

void record(int signal) { g_signal = signal; }

// Monotonic, so that setting the machine's clock neither shortens nor stretches a deadline.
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
  // waitpid gives 0 while the leader still runs. If it is reaped here, the group still gets
  // SIGKILL for members that outlive it, and the last waitpid fails with ECHILD and ends its loop.
  while (::waitpid(pid, &status, WNOHANG) == 0 && now_ms() < until) {
    timespec pause{0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(-pid, SIGKILL);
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

Result<Ran> run(const std::vector<std::string>& argv, int seconds) {
  if (g_signal != 0) return fail("interrupted");
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return fail(std::string("pipe: ") + std::strerror(errno));
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    // An ignored signal stays ignored across exec; the default action lets end_group's SIGTERM
    // work on a program that does not handle it.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execvp(args[0], args.data());
    // Reached only if exec failed. The message goes into the stderr pipe, so the caller gets a Ran
    // with status 127, not an error.
    const char* why = std::strerror(errno);
    ::dprintf(2, "cannot run %s: %s\n", args[0], why);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // as the child does, whichever runs first
  ::close(out[1]);
  ::close(err[1]);
  Ran ran;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&ran.out, &ran.err};
  int open = 2;
  int64_t deadline = now_ms() + static_cast<int64_t>(seconds) * 1000;
  bool exited = false;
  int status = 0;
  std::string ended;
  // Both conditions are needed: output can remain in the pipes after the program exits, and a
  // process it started can hold them open.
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
    // Waits 200 ms at most, so that an exit, or a signal that came just before poll, is soon
    // noticed.
    int ready = ::poll(fds, 2, static_cast<int>(left < 200 ? left : 200));
    if (ready < 0 && errno != EINTR) {
      ended = std::string("poll: ") + std::strerror(errno);
      break;
    }
    // When poll was interrupted or timed out, ready is not above 0 and no descriptor is read.
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips a negative descriptor, and the cleanup below does not close it again.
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
    // As shells report it: ended by SIGKILL (9) gives 137.
    ran.status = 128 + WTERMSIG(status);
  }
  return ran;
}

}  // namespace fenu::release
