/*
 * Opens files by a linear search for the exact name and streams their bytes, optionally handing
 * back the pages already passed each time more is asked for.
 */
#include "files/file_set.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace fenu::files {

Stream::Stream(std::span<const unsigned char> bytes, bool release_pages)
    : rest_(bytes), release_pages_(release_pages), page_(page_size()) {
  // Rounds the start up to a whole page, since the first page may also hold bytes that are not
  // this stream's: with 4 KiB pages, 0x1234 gives 0x2000.
  released_to_ = round_down(reinterpret_cast<uintptr_t>(bytes.data()) + page_ - 1);
}

size_t Stream::read(std::span<unsigned char> buffer) {
  const std::span<const unsigned char> bytes = read_in_place(buffer.size());
  // An empty span may have a null pointer, which memcpy does not allow even for zero bytes.
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return bytes.size();
}

std::span<const unsigned char> Stream::read_in_place(size_t max) {
  // Bytes handed out by earlier calls are done with: a reader in place keeps
  // only the latest ones.
  if (release_pages_) release_pages_before(reinterpret_cast<uintptr_t>(rest_.data()));
  const std::span<const unsigned char> bytes = rest_.first(std::min(max, rest_.size()));
  rest_ = rest_.subspan(bytes.size());
  return bytes;
}

Result<Stream> FileSet::open(std::string_view name) const {
  for (const File& file : files_) {
    if (file.name == name) return Stream({file.begin, file.end}, file.mapped_from_executable);
  }
  return fail("open " + std::string(name) + ": file does not exist");
}

}  // namespace fenu::files
