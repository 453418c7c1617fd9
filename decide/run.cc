#include "decide/run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace fenu::decide {
namespace {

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

}  // namespace

Result<std::string> output_of(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  auto args = c_argv(argv);
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return fail("cannot run " + argv[0] + ": " + std::strerror(spawned));
  }
  std::string output;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  auto status = wait_for(pid, argv[0]);
  if (!status) return std::unexpected(status.error());
  return output;
}

Result<> run(const std::vector<std::string>& argv) {
  // Ignored here while it runs, and at their default for it.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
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
  const int spawned = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  Result<int> status = spawned == 0 ? wait_for(pid, argv[0])
                                    : fail("cannot run " + argv[0] + ": " + std::strerror(spawned));
  for (int i = 0; i < 3; i++) sigaction(signals[i], &old[i], nullptr);
  if (!status) return std::unexpected(status.error());
  if (*status != 0) return fail(argv[0] + " failed (exit status " + std::to_string(*status) + ")");
  return {};
}

}  // namespace fenu::decide
