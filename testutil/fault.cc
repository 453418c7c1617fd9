#include "testutil/fault.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
extern "C" int __real_close(int fd);

namespace fenu::testing {
namespace {

Fault injected = Fault::kNone;
// A loop that retries a write of nothing would never end; past this many
// calls the write fails with EIO instead, so that such a loop shows as a
// wrong message rather than a hang.
constexpr int kZeroWritesBeforeGivingUp = 1000;
int zero_writes = 0;
bool interrupt_next = true;
// Read by a test's other thread while the code under test writes.
std::atomic<int> eagain_count = 0;

}  // namespace

void reset_eagain_writes() { eagain_count = 0; }
int eagain_writes() { return eagain_count; }

InjectedFault::InjectedFault(Fault fault) {
  injected = fault;
  zero_writes = 0;
  interrupt_next = true;
}

InjectedFault::~InjectedFault() { injected = Fault::kNone; }

}  // namespace fenu::testing

using fenu::testing::Fault;
using fenu::testing::injected;

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (injected == Fault::kWriteReturnsZero && fd > STDERR_FILENO && size > 0) {
    if (++fenu::testing::zero_writes > fenu::testing::kZeroWritesBeforeGivingUp) {
      errno = EIO;
      return -1;
    }
    return 0;
  }
  if (injected == Fault::kWriteAndCloseFail && fd > STDERR_FILENO) {
    errno = ENOSPC;
    return -1;
  }
  if (injected == Fault::kWriteIsInterrupted && fd > STDERR_FILENO) {
    fenu::testing::interrupt_next = !fenu::testing::interrupt_next;
    if (!fenu::testing::interrupt_next) {
      errno = EINTR;
      return -1;
    }
  }
  if (injected == Fault::kShortWrites && fd > STDERR_FILENO && size > 7) size = 7;
  const ssize_t n = __real_write(fd, data, size);
  if (n < 0 && errno == EAGAIN && fd > STDERR_FILENO) fenu::testing::eagain_count++;
  return n;
}

extern "C" int __wrap_close(int fd) {
  const int result = __real_close(fd);
  if ((injected == Fault::kCloseFails || injected == Fault::kWriteAndCloseFail) &&
      fd > STDERR_FILENO && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}
