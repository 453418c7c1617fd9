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
  };
  for (const auto& c : cases) EXPECT_EQ(reason(c.err), c.reason) << c.err;
}

// Where Linux has no words for it, the system's own, as a reason reads
// ("the handle is invalid"); the number only where the system has none.
TEST(WindowsErrors, EveryErrorInWords) {
  for (const DWORD err : {ERROR_INVALID_HANDLE, ERROR_NETNAME_DELETED, ERROR_INVALID_FUNCTION}) {
    const std::string words = reason(err);
    EXPECT_FALSE(words.starts_with("error ")) << err << ": " << words;
    ASSERT_FALSE(words.empty()) << err;
    EXPECT_FALSE(words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z'))
        << err << ": " << words;
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << err << ": " << words;
    EXPECT_FALSE(words.ends_with('.') || words.ends_with(' ')) << err << ": " << words;
  }
  EXPECT_EQ(reason(0x2000fedc), "error 536936156");  // a code of no one's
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
