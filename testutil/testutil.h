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
#include "payload/tar_writer.h"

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

// Builds tar streams member by member, including malformed ones.
class TarBuilder {
 public:
  TarBuilder& file(std::string_view name, std::string_view content, uint32_t mode = 0644);
  TarBuilder& dir(std::string_view name);
  // Any header, with `content` after it padded to a whole block.
  TarBuilder& entry(const payload::UstarFields& fields, std::string_view content = {});
  TarBuilder& pax(std::string_view records);
  TarBuilder& long_name(std::string_view name);
  TarBuilder& raw(std::string_view bytes);
  TarBuilder& zero_blocks(int count = 2);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::string gzip(std::string_view data);
// The whole decompressed stream, or the error's message ("start: " before
// it when the header already failed).
std::expected<std::string, std::string> gunzip(std::string_view data);

// Extracts in-memory payload bytes into `destination` through the same path
// the executable takes.
Result<> extract_bytes(std::string_view payload, std::string_view destination);

}  // namespace fenu::testing

#include "extract/byte_source.h"

namespace fenu::testing {

// Bytes in memory handed out `chunk` at a time, so that headers and data
// straddle the pieces the way they straddle the decompressor's buffer.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string data, size_t chunk = 4096)
      : data_(std::move(data)), chunk_(chunk) {}
  Result<std::span<const unsigned char>> peek() override {
    const size_t n = std::min(chunk_, data_.size() - pos_);
    return std::span(reinterpret_cast<const unsigned char*>(data_.data()) + pos_, n);
  }
  void consume(size_t n) override { pos_ += n; }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

}  // namespace fenu::testing
