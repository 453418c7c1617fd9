// fenu-src: writes the source tree it carries.
//
//   fenu-src                  extract into fenu-source
//   fenu-src --extract DIR    extract into DIR
//   fenu-src --version        print the name and version
//
// Only the first argument is ever an option, matched byte for byte. Anything
// else extracts into the default destination. One line reports the outcome.
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "extract/extract.h"

// How this file was compiled, kept in the executable for the hardening check
// to read back (readelf -p .fenu.hardening): the compiler switches are recorded
// by -frecord-gcc-switches, but not the macros that turn hardening on.
#define FENU_STRINGIFY(x) #x
#define FENU_VALUE(x) FENU_STRINGIFY(x)
#if defined(_FORTIFY_SOURCE) && defined(__OPTIMIZE__)
#define FENU_FORTIFY "_FORTIFY_SOURCE=" FENU_VALUE(_FORTIFY_SOURCE)
#else
#define FENU_FORTIFY "_FORTIFY_SOURCE=off"
#endif
[[gnu::used, gnu::retain, gnu::section(".fenu.hardening")]] static const char kHardening[] =
    FENU_FORTIFY;

namespace {

constexpr std::string_view kName = FENU_NAME;
constexpr std::string_view kVersion = FENU_VERSION;

// One line, written whole: in one system call as a rule, but a pipe may
// take only part of a long line, and one that its owner made non-blocking
// says EAGAIN when full, which means wait. A failure to write is not
// reported; a reader that has gone ends the process by SIGPIPE.
void write_line(int fd, std::string line) {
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

}  // namespace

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

  if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
    write_line(STDOUT_FILENO, std::string(kName) + " " + std::string(kVersion));
    return 0;
  }
  std::string destination = std::string(kName) + "-source";
  if (argc >= 3 && strcmp(argv[1], "--extract") == 0) destination = argv[2];

  if (auto result = fenu::extract(destination); !result) {
    write_line(STDERR_FILENO, std::move(result.error().message));
    return 1;
  }
  write_line(STDOUT_FILENO, "Extracted " + std::string(kName) + " source to " + destination);
  return 0;
}
