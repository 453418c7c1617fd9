// Running another program, as the tool's commands need: dpkg-query for the
// notices, the signer for dist/. No shell: each argument is one argv
// element, whatever it holds.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace fenu::decide {

// Runs `argv` and returns what it wrote on its standard output, whatever
// its exit status (dpkg-query -S fails for any path it does not know, and
// says so of the others); its standard error is dropped. Fails only when
// it cannot be run, or is ended by a signal.
Result<std::string> output_of(const std::vector<std::string>& argv);

// Runs `argv` to its end, its output and errors the build's. While it
// runs, an interrupt (SIGINT, SIGTERM, SIGHUP) is left to it: this process
// waits for it to end, so as to clean up after it. Fails, saying how it
// ended, unless it exits 0.
Result<> run(const std::vector<std::string>& argv);

}  // namespace fenu::decide
