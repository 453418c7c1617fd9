/*
 * Every message ends in text from one switch over the system's error number; open_reason()
 * overrides a single case of it, and os_error() puts the operation and path in front.
 */
#include "windows/errors.h"

#include "extract/output.h"

namespace fenu {
namespace windows {

std::string reason(DWORD err) {
  switch (err) {
    case ERROR_ACCESS_DENIED:
    // A file held or locked by another process gets the same words as one whose access is refused.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "no such file or directory";
    case ERROR_DIRECTORY:
      return "not a directory";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "file exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on device";
    case ERROR_WRITE_PROTECT:
      return "read-only file system";
    case ERROR_FILENAME_EXCED_RANGE:
      return "file name too long";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return "invalid argument";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "cannot allocate memory";
    case ERROR_DIR_NOT_EMPTY:
      return "directory not empty";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "too many open files";
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
      return "input/output error";
    case ERROR_NOT_READY:
      return "no such device";
    default:
      // The number is kept in decimal: ERROR_NETNAME_DELETED gives "error 64".
      return "error " + std::to_string(err);
  }
}

std::string open_reason(DWORD err, bool directory_in_the_way) {
  // Both conditions are needed: a sharing violation stays "permission denied" even with a
  // directory in the way.
  if (err == ERROR_ACCESS_DENIED && directory_in_the_way) return "is a directory";
  return reason(err);
}

}  // namespace windows

// `err` is a Windows error code, not an errno value: "mkdir", "out/a" and ERROR_DIRECTORY give
// "mkdir out/a: not a directory".
Error os_error(std::string_view operation, std::string_view path, int err) {
  std::string message;
  message.append(operation).append(" ").append(path).append(": ");
  return Error{message.append(windows::reason(static_cast<DWORD>(err)))};
}

}  // namespace fenu
