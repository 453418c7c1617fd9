// The POSIX side of the command line: the process entry and the line.
#include "console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

// How the program was compiled, kept in the executable for the hardening
// check to read back (readelf -p .fenu.hardening): the compiler switches
// are recorded by -frecord-gcc-switches, but not the macros that turn
// hardening on.
#define FENU_STRINGIFY(x) #x
#define FENU_VALUE(x) FENU_STRINGIFY(x)
#if defined(_FORTIFY_SOURCE) && defined(__OPTIMIZE__)
#define FENU_FORTIFY "_FORTIFY_SOURCE=" FENU_VALUE(_FORTIFY_SOURCE)
#else
#define FENU_FORTIFY "_FORTIFY_SOURCE=off"
#endif
[[gnu::used, gnu::retain, gnu::section(".fenu.hardening")]] static const char kHardening[] =
    FENU_FORTIFY;

namespace fenu::console {

// One line, written whole: in one system call as a rule, but a pipe may
// take only part of a long line, and one that its owner made non-blocking
// says EAGAIN when full, which means wait.
void write_line(Stream stream, std::string line) {
  const int fd = stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd ready = {.fd = fd, .events = POLLOUT, .revents = 0};
      (void)poll(&ready, 1, -1);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace fenu::console

int main(int argc, char** argv) {
  // The documented behaviour for a closed pipe is the default action, even
  // when the parent left SIGPIPE ignored or blocked.
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  // A file over the size limit (ulimit -f) is a failed write, reported like
  // any other, not a death by SIGXFSZ without a word.
  signal(SIGXFSZ, SIG_IGN);
  return fenu::run(std::vector<std::string>(argv + 1, argv + argc));
}
