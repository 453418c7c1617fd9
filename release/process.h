// Running another program from a build tool, as every outside call of the
// build is run: its output captured, its time bounded, and it ended, with
// everything it started, when the build is interrupted.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace fenu::release {

struct Ran {
  int status = 0;  // its exit status
  std::string out;
  std::string err;
};

// Makes SIGINT, SIGTERM and SIGHUP end the program that run() runs, and
// everything it started, before this one ends; call once, first. Ninja
// sends them to a command's process group when the build is interrupted.
void end_children_on_signals();

// The signal that asked this program to end, or 0.
int ending_signal();

// Runs argv (the program found on PATH), with nothing to read, in a
// process group of its own, for at most `seconds`: past that, or on one of
// the signals above, the whole group is ended (SIGTERM, then SIGKILL) and
// the error says which. An exit status other than 0 is no error here.
Result<Ran> run(const std::vector<std::string>& argv, int seconds);

}  // namespace fenu::release
