/*
 * Spawns git without a shell, drains its two output pipes under one deadline, reaps it and turns
 * the way it ended into a result or an error. Git::run does this work; output and stream call it
 * and also treat a non-zero exit as failure, adding git's own error text. The id of the running
 * child's process group sits in one process-wide variable that the signal handler reads, so calls
 * to run must not overlap.
 */
#include "payload/git.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace fenu::payload {
namespace {

std::string reason(int err) { return std::strerror(err); }

// git in a process group of its own, so that a time-out ends whatever it
// started (a fetch's transport, say) with it. An interrupt of the build
// reaches this tool alone, then: it passes it on before it goes.
pid_t running_group = 0;

// The negative id signals the whole group. The default action is then restored before the signal
// is raised again, so this process ends by that same signal and its parent can see so.
void pass_on(int signal) {
  if (running_group > 0) kill(-running_group, signal);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// The monotonic clock keeps a deadline steady when the system time is changed.
long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The environment git runs with: the caller's PATH and HOME, nothing else
// of it, and no configuration but the repository's own. Nor attributes
// but the commit's: git reads the machine's (/etc/gitattributes) and the
// user's (core.attributesFile, by default under HOME) whatever its
// configuration files, and an export-ignore or export-subst there would
// change what git archive writes.
std::vector<std::string> environment() {
  // GIT_CONFIG_COUNT must match the numbered KEY and VALUE pairs: a second pair would be numbered
  // 1 and need a count of 2. With GIT_TERMINAL_PROMPT=0 git fails rather than waiting for
  // credentials.
  std::vector<std::string> env = {"GIT_CONFIG_NOSYSTEM=1",
                                  "GIT_CONFIG_GLOBAL=/dev/null",
                                  "GIT_ATTR_NOSYSTEM=1",
                                  "GIT_CONFIG_COUNT=1",
                                  "GIT_CONFIG_KEY_0=core.attributesFile",
                                  "GIT_CONFIG_VALUE_0=/dev/null",
                                  "GIT_TERMINAL_PROMPT=0"};
  for (const char* name : {"PATH", "HOME"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

bool is_plain(const std::string& word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("%+,-./:=@^_~", c)))
      return false;
  return true;
}

}  // namespace

// Inside single quotes sh gives no character but the quote a meaning, so a quote closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty word becomes '',
// which keeps it visible as an argument.
std::string shell_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    if (is_plain(word)) {
      out += word;
      continue;
    }
    out += '\'';
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

Result<Git::Outcome> Git::run(const std::vector<std::string>& args, ByteSink* sink) const {
  std::vector<std::string> argv = {executable_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argv_c, env_c;
  // These pointers lead into the strings of argv, which must not change or move until the spawn is
  // done.
  for (std::string& a : argv) argv_c.push_back(a.data());
  argv_c.push_back(nullptr);
  std::vector<std::string> env = environment();
  for (std::string& e : env) env_c.push_back(e.data());
  env_c.push_back(nullptr);
  std::vector<std::string> shown = {"git"};
  shown.insert(shown.end(), args.begin(), args.end());
  const std::string call = shell_words(shown);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipes' original descriptors out of git; the copies made by dup2 below,
  // 1 and 2, stay open there.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail(call + ": " + reason(errno));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return fail(call + ": " + reason(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid, which is why kill(-pid) works
  // below.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv_c[0], &actions, &attributes, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While this process held a write end open, the reads below would never see the end of the
  // output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // posix_spawn returns its error number, so errno is not consulted.
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return fail(call + ": " + reason(spawned));
  }
  running_group = pid;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, pass_on);

  Outcome outcome;
  std::string failure;
  const long long deadline = now_ms() + static_cast<long long>(limit_) * 1000;
  std::array<pollfd, 2> fds = {{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
  std::array<unsigned char, 64 * 1024> buffer;
  bool timed_out = false;
  // Both pipes are drained together: waiting on one alone could leave git blocked on the other
  // once it is full.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const long long left = deadline - now_ms();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    // The cap keeps the wait within an int. With 300 s left, poll waits 60 s at most, returns 0,
    // and the loop works out the remaining time again.
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min(left, 60000LL)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      failure = reason(errno);
      break;
    }
    for (size_t i = 0; i < fds.size(); i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor, and the loop ends when both are negative.
        fds[i].fd = -1;
        continue;
      }
      const std::span bytes = std::span(buffer).first(static_cast<size_t>(n));
      if (i == 1) {
        outcome.err.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      } else if (sink == nullptr) {
        outcome.out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      } else if (auto r = sink->write(bytes); !r && failure.empty()) {
        // The sink's error is the one to say; git is ended, it has no reader.
        failure = r.error().message;
        close(fds[0].fd);
        fds[0].fd = -1;
        kill(-pid, SIGKILL);
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  // Output closed, git may still be running: it gets what is left of its time.
  int status = 0;
  for (;;) {
    // After a time-out in the read loop, 0 stands for "still running" and leads straight to the
    // kill.
    const pid_t done = timed_out ? 0 : waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      failure = reason(errno);
      break;
    }
    if (timed_out || now_ms() >= deadline) {
      timed_out = true;
      kill(-pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait is for reaping the child, which would otherwise
      // remain a zombie.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    usleep(10000);
  }
  running_group = 0;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
  // The order of these checks matters: a time-out or a failed sink also ends git by SIGKILL, and
  // would otherwise be reported as a plain "killed by signal 9".
  if (timed_out)
    return fail(call + ": took longer than its time limit, " + std::to_string(limit_) +
                " s, and was ended");
  if (!failure.empty()) return fail(call + ": " + failure);
  if (WIFSIGNALED(status))
    return fail(call + ": killed by signal " + std::to_string(WTERMSIG(status)));
  outcome.status = WEXITSTATUS(status);
  return outcome;
}

namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

Result<std::string> Git::output(const std::vector<std::string>& args) const {
  auto r = run(args);
  if (!r) return std::unexpected(r.error());
  if (r->status != 0) {
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    return fail(shell_words(argv) + " failed: " + trimmed(r->err));
  }
  // One newline goes, no more: "a\n\n" gives "a\n".
  if (r->out.ends_with('\n')) r->out.pop_back();
  return std::move(r->out);
}

// Bytes may have reached the sink before git's exit status is known, so on failure the caller must
// discard what was written.
Result<> Git::stream(const std::vector<std::string>& args, ByteSink& sink) const {
  auto r = run(args, &sink);
  if (!r) return std::unexpected(r.error());
  if (r->status != 0) {
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    return fail(shell_words(argv) + " failed: " + trimmed(r->err));
  }
  return {};
}

}  // namespace fenu::payload
