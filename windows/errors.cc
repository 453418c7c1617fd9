#include "windows/errors.h"

#include <algorithm>

#include "extract/output.h"
#include "text/utf16.h"

namespace fenu {
namespace windows {
namespace {

// Where Linux has no words for the situation, the system's own (in the
// user's language), as a reason reads: lower case, no full stop. "error"
// and the number only for an error the system has no words for.
std::string system_words(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::u16string units;
  if (length > 0 && text != nullptr) units.assign(text, text + length);
  if (text != nullptr) LocalFree(text);
  while (!units.empty() && (units.back() == u'.' || units.back() == u' ' || units.back() == u'\r' ||
                            units.back() == u'\n'))
    units.pop_back();
  if (units.empty()) return "error " + std::to_string(err);
  // "The handle is invalid": lower case, but for a word in capitals (DNS).
  if (units[0] >= u'A' && units[0] <= u'Z' &&
      (units.size() < 2 || units[1] < u'A' || units[1] > u'Z'))
    units[0] = static_cast<char16_t>(units[0] - u'A' + u'a');
  std::replace(units.begin(), units.end(), u'\r', u' ');
  std::replace(units.begin(), units.end(), u'\n', u' ');
  return text::to_utf8(units);
}

}  // namespace

std::string reason(DWORD err) {
  switch (err) {
    case ERROR_ACCESS_DENIED:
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
      return system_words(err);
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
