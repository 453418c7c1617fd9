#include "payload/file_set.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace fenu::payload {

Stream::Stream(std::span<const unsigned char> bytes, bool release_pages)
    : rest_(bytes), release_pages_(release_pages), page_(page_size()) {
  released_to_ = round_down(reinterpret_cast<uintptr_t>(bytes.data()) + page_ - 1);
}

uintptr_t Stream::page_size() {
  // Not always 4 KiB: some aarch64 and ppc64el kernels use 64 KiB pages.
  const long n = sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<uintptr_t>(n) : uintptr_t{4096};
}

size_t Stream::read(std::span<unsigned char> buffer) {
  const std::span<const unsigned char> bytes = read_in_place(buffer.size());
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

void Stream::release_pages_before(uintptr_t address) {
  // In steps of 1 MiB, to keep the system calls few.
  constexpr uintptr_t kStep = 1 << 20;
  const uintptr_t read_to = round_down(address);
  if (read_to < released_to_ + kStep) return;
  // Clean file-backed pages: dropping them loses nothing; they would be read
  // from the executable again if touched.
  madvise(reinterpret_cast<void*>(released_to_), read_to - released_to_, MADV_DONTNEED);
  released_to_ = read_to;
}

Result<Stream> FileSet::open(std::string_view name) const {
  for (const File& file : files_) {
    if (file.name == name) return Stream({file.begin, file.end}, file.mapped_from_executable);
  }
  return fail("open " + std::string(name) + ": file does not exist");
}

}  // namespace fenu::payload
