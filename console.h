// What the command line needs of the system beside the file system: the
// process entry, which hands the arguments over as UTF-8, and the one line
// of output. console.cc is the POSIX side; windows/console.cc the Windows
// one.
#pragma once

#include <string>
#include <vector>

namespace fenu {

// The command line (main.cc): `args` are the arguments after the program's
// own name. Returns the exit status.
int run(const std::vector<std::string>& args);

namespace console {

enum class Stream { kOut, kErr };

// Writes `line` and a newline, whole. A failure to write is not reported;
// on POSIX a reader that has gone ends the process by SIGPIPE.
void write_line(Stream stream, std::string line);

}  // namespace console
}  // namespace fenu
