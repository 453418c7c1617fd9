// The POSIX console (console.cc) with a command line of its own, for the
// test of a line whose write a signal interrupts: a handler installed
// without SA_RESTART, so that the blocked write returns EINTR, and then
// one line written. Exits 0 once the line is out and the signal came.
#include <signal.h>

#include <string>
#include <vector>

#include "console.h"

namespace {

volatile sig_atomic_t interrupted = 0;

void on_signal(int) { interrupted = 1; }

}  // namespace

int fenu::run(const std::vector<std::string>&) {
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  sigaction(SIGUSR1, &action, nullptr);
  console::write_line(console::Stream::kOut, std::string(100, 'x'));
  return interrupted ? 0 : 3;
}
