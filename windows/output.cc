// The Windows side of extract/output.h: directories and files made with the
// system's wide-character calls, through long paths (\\?\), with errors in
// the Linux executable's words, and the names Windows reads otherwise
// refused before anything is written for them.
#include "extract/output.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "extract/case_fold.h"
#include "extract/name.h"
#include "extract/quote.h"
#include "windows/utf16.h"

namespace fenu {
namespace {

// What the Linux executable says for the same situation; the number for
// anything else.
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
      return "error " + std::to_string(err);
  }
}

// The wide path the system is given: separators as Windows writes them,
// made absolute, and prefixed with \\?\ so that no length limit applies
// (the prefix also turns off every other rewriting of the path; the names
// were cleaned and checked before).
std::wstring system_path(const std::string& path) {
  std::u16string wide = windows::to_utf16(path.empty() ? "." : path);
  std::replace(wide.begin(), wide.end(), u'/', u'\\');
  const auto* relative = reinterpret_cast<const wchar_t*>(wide.c_str());
  DWORD size = GetFullPathNameW(relative, 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(relative, size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return std::wstring(relative);
  full.resize(size);
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

DWORD attributes(const std::string& path) { return GetFileAttributesW(system_path(path).c_str()); }

bool is_directory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Error os_error(std::string_view operation, std::string_view path, int err) {
  std::string message;
  message.append(operation).append(" ").append(path).append(": ");
  return Error{message.append(reason(static_cast<DWORD>(err)))};
}

Result<> make_directories(const std::string& path) {
  // As on Linux: up from the path to the deepest ancestor that exists, then
  // down, creating the rest; a component that is not a directory is named.
  const std::vector<size_t> ends = ancestor_ends(path);
  size_t missing = 0;
  for (; missing < ends.size(); missing++) {
    const DWORD a = attributes(path.substr(0, ends[missing]));
    if (a == INVALID_FILE_ATTRIBUTES) continue;
    if (is_directory(a)) break;
    return std::unexpected(os_error("mkdir", path.substr(0, ends[missing]), ERROR_DIRECTORY));
  }
  for (size_t i = missing; i-- > 0;) {
    const std::string dir = path.substr(0, ends[i]);
    if (CreateDirectoryW(system_path(dir).c_str(), nullptr)) continue;
    const DWORD err = GetLastError();
    // Someone else may have made it meanwhile.
    if (err == ERROR_ALREADY_EXISTS && is_directory(attributes(dir))) continue;
    return std::unexpected(os_error("mkdir", dir, static_cast<int>(err)));
  }
  return {};
}

Result<> write_directory(const std::string& path) {
  if (CreateDirectoryW(system_path(path).c_str(), nullptr)) return {};
  return make_directories(path);
}

namespace {

// Opened for writing, created if new and emptied if not: an existing file
// keeps its attributes, as one on Linux keeps its mode. The mode bits have
// no meaning here.
HANDLE open_for_writing(const std::string& path) {
  const HANDLE file = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE && !SetEndOfFile(file)) {
    const DWORD err = GetLastError();
    CloseHandle(file);
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

Result<> open_error(const std::string& path) {
  DWORD err = GetLastError();
  // A directory in the way is refused as "access denied"; Linux says why.
  if (err == ERROR_ACCESS_DENIED && is_directory(attributes(path)))
    return fail("open " + path + ": is a directory");
  return std::unexpected(os_error("open", path, static_cast<int>(err)));
}

Result<> copy_content(HANDLE file, const std::string& path, TarReader& reader) {
  for (;;) {
    auto chunk = reader.read_chunk(1 << 20);
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) return {};
    while (!chunk->empty()) {
      DWORD written = 0;
      if (!WriteFile(file, chunk->data(), static_cast<DWORD>(chunk->size()), &written, nullptr))
        return std::unexpected(os_error("write", path, static_cast<int>(GetLastError())));
      if (written == 0) return std::unexpected(os_error("write", path, ERROR_DISK_FULL));
      *chunk = chunk->subspan(written);
    }
  }
}

}  // namespace

Result<> write_file(const std::string& path, uint64_t /*mode*/, TarReader& reader) {
  HANDLE file = open_for_writing(path);
  if (file == INVALID_HANDLE_VALUE) {
    if (auto r = make_directories(parent(path)); !r) return r;
    file = open_for_writing(path);
    if (file == INVALID_HANDLE_VALUE) return open_error(path);
  }
  if (auto r = copy_content(file, path, reader); !r) {
    CloseHandle(file);  // the copy's error is the one reported
    return r;
  }
  if (!CloseHandle(file))
    return std::unexpected(os_error("close", path, static_cast<int>(GetLastError())));
  return {};
}

namespace {

// Upper case as Windows' own tables have it, for names compared the way
// its file systems compare them.
std::string fold(std::string_view name) {
  std::u16string wide = windows::to_utf16(name);
  auto* text = reinterpret_cast<wchar_t*>(wide.data());
  const int size = static_cast<int>(wide.size());
  std::u16string upper(wide.size(), u'\0');
  if (size > 0 &&
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text, size,
                    reinterpret_cast<wchar_t*>(upper.data()), size, nullptr, nullptr, 0) == size)
    return windows::to_utf8(upper);
  return fold_ascii(name);
}

class FileSystem final : public Output {
 public:
  Result<> check_name(std::string_view raw, std::string_view cleaned) override {
    if (is_unsafe_on_windows(cleaned)) return fail("unsafe archive path " + quote(raw));
    if (const auto earlier = written_.check(cleaned))
      return fail("archive path " + quote(raw) + " differs only in letter case from " +
                  quote(*earlier) + ", written before: both would be one file here");
    return {};
  }
  Result<> directory(const std::string& path) override { return write_directory(path); }
  Result<> file(const std::string& path, uint64_t mode, TarReader& reader) override {
    return write_file(path, mode, reader);
  }

 private:
  CaseCollisions written_{fold};
};

}  // namespace

Output& file_system() {
  static FileSystem instance;
  return instance;
}

}  // namespace fenu
