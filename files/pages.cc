// Handing pages of the payload already read back to the system: POSIX
// (windows/pages.cc is the Windows side).
#include <sys/mman.h>
#include <unistd.h>

#include "files/file_set.h"

namespace fenu::files {

uintptr_t Stream::page_size() {
  // Not always 4 KiB: some aarch64 and ppc64el kernels use 64 KiB pages.
  const long n = sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<uintptr_t>(n) : uintptr_t{4096};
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

}  // namespace fenu::files
