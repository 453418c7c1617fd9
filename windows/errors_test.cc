// The system's errors in the Linux executable's words, as a table: wine
// never returns some of them (a network host that is not there, a full
// disk), which the tests under it cannot make happen.
#include "windows/errors.h"

#include <gtest/gtest.h>

namespace fenu::windows {
namespace {

TEST(WindowsErrors, InTheLinuxExecutablesWords) {
  const struct {
    DWORD err;
    const char* reason;
  } cases[] = {
      {ERROR_ACCESS_DENIED, "permission denied"},
      {ERROR_SHARING_VIOLATION, "permission denied"},
      {ERROR_LOCK_VIOLATION, "permission denied"},
      {ERROR_FILE_NOT_FOUND, "no such file or directory"},
      {ERROR_PATH_NOT_FOUND, "no such file or directory"},
      {ERROR_INVALID_DRIVE, "no such file or directory"},
      {ERROR_BAD_NETPATH, "no such file or directory"},
      {ERROR_BAD_NET_NAME, "no such file or directory"},
      {ERROR_DIRECTORY, "not a directory"},
      {ERROR_FILE_EXISTS, "file exists"},
      {ERROR_ALREADY_EXISTS, "file exists"},
      {ERROR_DISK_FULL, "no space left on device"},
      {ERROR_HANDLE_DISK_FULL, "no space left on device"},
      {ERROR_WRITE_PROTECT, "read-only file system"},
      {ERROR_FILENAME_EXCED_RANGE, "file name too long"},
      {ERROR_INVALID_NAME, "invalid argument"},
      {ERROR_BAD_PATHNAME, "invalid argument"},
      {ERROR_INVALID_PARAMETER, "invalid argument"},
      {ERROR_NOT_ENOUGH_MEMORY, "cannot allocate memory"},
      {ERROR_OUTOFMEMORY, "cannot allocate memory"},
      {ERROR_DIR_NOT_EMPTY, "directory not empty"},
      {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
      {ERROR_IO_DEVICE, "input/output error"},
      {ERROR_CRC, "input/output error"},
      {ERROR_NOT_READY, "no such device"},
      {ERROR_NETNAME_DELETED, "error 64"},  // no word of Linux's for it: its number
  };
  for (const auto& c : cases) EXPECT_EQ(reason(c.err), c.reason) << c.err;
}

// A failed open: "is a directory" only where one stands in the way.
TEST(WindowsErrors, OpenSaysIsADirectoryOnlyForOne) {
  EXPECT_EQ(open_reason(ERROR_ACCESS_DENIED, true), "is a directory");
  EXPECT_EQ(open_reason(ERROR_ACCESS_DENIED, false), "permission denied");      // read-only
  EXPECT_EQ(open_reason(ERROR_SHARING_VIOLATION, false), "permission denied");  // held
  EXPECT_EQ(open_reason(ERROR_SHARING_VIOLATION, true), "permission denied");
  EXPECT_EQ(open_reason(ERROR_PATH_NOT_FOUND, false), "no such file or directory");
}

}  // namespace
}  // namespace fenu::windows
