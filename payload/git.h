// git, run as the build runs every git: with an environment of its own
// (PATH and HOME alone, then no system or user configuration, nor their
// attributes), its arguments as they are (no shell), each call bounded in
// time.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "payload/byte_sink.h"

namespace fenu::payload {

class Git {
 public:
  // `executable`: git's path; `limit`: the longest one call may take, in
  // seconds, after which git is ended and the call fails saying so.
  Git(std::string executable, unsigned limit) : executable_(std::move(executable)), limit_(limit) {}

  struct Outcome {
    int status = 0;   // git's exit status
    std::string out;  // what it printed, unless it went to a sink
    std::string err;
  };

  // Runs git with `args`. Its standard output goes to `sink`, as it comes,
  // where one is given. Fails only when git could not be run, timed out or
  // was killed, or the sink failed: an exit status of its own is returned.
  Result<Outcome> run(const std::vector<std::string>& args, ByteSink* sink = nullptr) const;

  // The same, failing unless git exits 0, with its message; the output
  // without its final newline.
  Result<std::string> output(const std::vector<std::string>& args) const;
  Result<> stream(const std::vector<std::string>& args, ByteSink& sink) const;

 private:
  std::string executable_;
  unsigned limit_;
};

// "git ARG ...", as a message shows a call: each argument that a shell
// would split or expand quoted as `sh` reads it.
std::string shell_words(const std::vector<std::string>& words);

}  // namespace fenu::payload
