// A file set: read-only files, each a span of bytes that stays where it
// is, opened by name and read as a stream. The payload's embedded set
// (payload/embedded.h) is one; the readers above take any.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "error.h"

namespace fenu::files {

// A sequential read-only stream over bytes that stay where they are.
class Stream {
 public:
  // With `release_pages`, whole pages read past are handed back to the
  // system as the stream goes, so that a large payload does not stay
  // resident. Only for bytes mapped read-only from the executable's file:
  // anonymous memory would be zeroed.
  explicit Stream(std::span<const unsigned char> bytes, bool release_pages = false);

  // Copies the next bytes into `buffer` and returns how many; 0 at the end.
  size_t read(std::span<unsigned char> buffer);
  // The next bytes where they lie, at most `max` of them, as read; empty at
  // the end. For readers that need no copy.
  std::span<const unsigned char> read_in_place(size_t max);
  // Ends the stream. Cannot fail.
  void close() { rest_ = {}; }

 private:
  void release_pages_before(uintptr_t address);
  static uintptr_t page_size();
  uintptr_t round_down(uintptr_t address) const { return address & ~(page_ - 1); }

  std::span<const unsigned char> rest_;
  bool release_pages_;
  uintptr_t page_;         // the system's page size
  uintptr_t released_to_;  // the pages from the first whole one up to here were handed back
};

struct File {
  constexpr File(std::string_view file_name, std::span<const unsigned char> bytes)
      : File(file_name, bytes.data(), bytes.data() + bytes.size()) {}
  // From the bounds alone, so that a file laid in by the linker can be
  // described by a constant: its length is not known to the compiler.
  constexpr File(std::string_view file_name, const unsigned char* first, const unsigned char* last,
                 bool mapped = false)
      : name(file_name), begin(first), end(last), mapped_from_executable(mapped) {}

  std::string_view name;
  const unsigned char* begin;
  const unsigned char* end;
  bool mapped_from_executable;  // read-only, backed by the executable's file
};

class FileSet {
 public:
  explicit constexpr FileSet(std::span<const File> files) : files_(files) {}

  // Looks a file up by its exact name.
  Result<Stream> open(std::string_view name) const;

 private:
  std::span<const File> files_;
};

}  // namespace fenu::files
