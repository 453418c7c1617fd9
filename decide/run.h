// Running another program, as the tool's commands need: dpkg-query and the
// compilers for the notices, apt (toolchains/debian.sh) and gpgv for the
// libraries' sources, the signer for dist/. No shell: each argument is one
// argv element, whatever it holds.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace fenu::decide {

// Makes SIGINT, SIGTERM and SIGHUP end what run_captured() runs, and
// everything it started, before this program ends; call once, first.
// Ninja sends them to a command's process group when the build is
// interrupted.
void end_children_on_signals();

// The signal that asked this program to end, or 0.
int ending_signal();

struct Ran {
  int status = 0;  // its exit status; 128 and the signal's number where one ended it
  int signal = 0;  // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// Runs `argv` (the program found on PATH), with nothing to read and its
// output captured, in a process group of its own, for at most `seconds`:
// past that, or on one of the signals above, the whole group is ended
// (SIGTERM, then SIGKILL) and the error says which. An exit status other
// than 0 is no error here.
Result<Ran> run_captured(const std::vector<std::string>& argv, int seconds);

// What `argv` wrote on its standard output, whatever its exit status
// (dpkg-query -S fails for any path it does not know, and says so of the
// others), within `seconds`; its standard error is dropped. Fails where it
// cannot be run, is ended by a signal or runs past its time.
Result<std::string> output_of(const std::vector<std::string>& argv, int seconds);

// Runs `argv` to its end, its output and errors the build's. While it
// runs, an interrupt (SIGINT, SIGTERM, SIGHUP) is left to it: this process
// waits for it to end, so as to clean up after it (the signer bounds its
// own time: release/sign.cmake). Fails, saying how it ended, unless it
// exits 0.
Result<> run(const std::vector<std::string>& argv);

}  // namespace fenu::decide
