// The embedded file set: read-only files laid into the executable at build
// time and opened by name at run time.
#pragma once

#include <span>
#include <string_view>

#include "error.h"

namespace fenu::payload {

// A sequential read-only stream over bytes that stay where they are.
class Stream {
 public:
  explicit Stream(std::span<const unsigned char> bytes) : rest_(bytes) {}

  // Copies the next bytes into `buffer` and returns how many; 0 at the end.
  size_t read(std::span<unsigned char> buffer);
  // Ends the stream. Cannot fail.
  void close() { rest_ = {}; }

 private:
  std::span<const unsigned char> rest_;
};

struct File {
  std::string_view name;
  std::span<const unsigned char> bytes;
};

class FileSet {
 public:
  explicit constexpr FileSet(std::span<const File> files) : files_(files) {}

  // Looks a file up by its exact name.
  Result<Stream> open(std::string_view name) const;

 private:
  std::span<const File> files_;
};

// The set this executable carries: one file, "payload.tar.gz".
const FileSet& embedded();

}  // namespace fenu::payload
