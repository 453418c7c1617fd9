// Faults the file system never gives on demand, injected into the program's
// own calls: the test binary is linked with --wrap=write,--wrap=close, so
// that every write() and close() of the code under test passes through here.
#pragma once

namespace fenu::testing {

enum class Fault {
  kNone,
  kWriteReturnsZero,    // write() reports 0 bytes written, and no error
  kCloseFails,          // close() closes, then reports EIO
  kWriteAndCloseFail,   // write() reports ENOSPC; close() closes, then reports EIO
  kWriteIsInterrupted,  // every other write() reports EINTR, having written nothing
  kShortWrites,         // write() writes at most 7 bytes, and says so
};

// Injects `fault` into every write() or close() on a descriptor above the
// standard three until the returned guard goes.
class InjectedFault {
 public:
  explicit InjectedFault(Fault fault);
  ~InjectedFault();
  InjectedFault(const InjectedFault&) = delete;
  InjectedFault& operator=(const InjectedFault&) = delete;
};

// How many write() calls on a descriptor above the standard three failed
// with EAGAIN since the last reset: a writer that waits does it once, one
// that spins many times. Safe to read from another thread.
void reset_eagain_writes();
int eagain_writes();

}  // namespace fenu::testing
