// Helpers shared by the tests: temporary directories, files, processes, and
// archives built member by member.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "testutil/archives.h"

namespace fenu::testing {

// A fresh directory, removed with everything in it when this goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void remove_all(const std::string& path);
void write_file(const std::string& path, std::string_view content, mode_t mode = 0644);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular(const std::string& path);
mode_t permissions(const std::string& path);
// Every path below `root`, relative to it, sorted; directories end in "/".
std::vector<std::string> list_tree(const std::string& root);

struct RunResult {
  int exit_code = -1;    // when it exited
  int signal = 0;        // when a signal ended it
  long max_rss_kib = 0;  // peak resident memory, when measured
  std::string out, err;
};

struct RunOptions {
  std::string cwd;
  bool close_stdout_reader = false;  // stdout is a pipe nobody reads
  bool close_stderr_reader = false;
  bool as_nobody = false;          // drop root for permission tests; runs a copy of argv[0]
  std::vector<std::string> env;    // the whole environment; empty means none
  size_t address_space_limit = 0;  // bytes of virtual memory allowed; 0: no limit
  size_t file_size_limit = 0;      // largest file it may write (ulimit -f); 0: no limit
  bool measure_peak_rss = false;   // through /usr/bin/time
  bool ignore_sigpipe = false;     // start it with SIGPIPE ignored, as some parents do
  bool block_sigpipe = false;      // start it with SIGPIPE blocked
  // stdout is a pipe of one page that its parent made non-blocking, read
  // here as the child writes: a long write to it goes through in parts.
  bool nonblocking_stdout_pipe = false;
  bool close_stdout = false;  // start it with no standard output at all
};

// Runs argv. A program of this build (under its directory) runs under the
// emulator in a cross build; others, such as git or tar, run as they are.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Whether the programs of this build run under an emulator.
inline bool emulated() { return FENU_EMULATOR[0] != '\0'; }

// Runs `body` in a child process as an unprivileged user, so that permission
// checks apply even when the tests run as root. Returns what it returned.
Result<> as_nobody(const std::function<Result<>()>& body);

// The uid and gid the unprivileged cases run as.
inline constexpr uid_t kNobody = 65534;

}  // namespace fenu::testing
