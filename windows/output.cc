// The Windows side of extract/output.h: directories and files made with the
// system's wide-character calls, through long paths (\\?\), with errors in
// the Linux executable's words. The destination means what Windows means
// by it, resolved once; the names Windows reads otherwise, names that
// differ only in letter case, and names that reach a file an earlier
// member reached under another name are refused before anything is
// written for them.
#include "extract/output.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "extract/case_fold.h"
#include "extract/quote.h"
#include "text/utf16.h"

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

std::wstring wide(std::string_view utf8) {
  const std::u16string units = text::to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view units) {
  return text::to_utf8(std::u16string(units.begin(), units.end()));
}

// How long the root of a \\?\ path is, separator included: \\?\C:\ and
// \\?\UNC\host\share\ (and \\?\Volume{...}\); nothing above it can be made.
size_t root_length(std::wstring_view path) {
  size_t at = 4;  // past the prefix
  int elements = path.substr(at).starts_with(L"UNC\\") ? 3 : 1;
  for (; at < path.size() && elements > 0; at++) {
    if (path[at] == L'\\') elements--;
  }
  return at;
}

// The destination as Windows means it, as a \\?\ path without a trailing
// separator (but for a root): C: and C:dir are on drive C's current
// directory, \dir and /dir on the current drive's root, \\host\share and
// //host/share a share; \\?\... is taken as given. Resolved once, against
// the current directory and drive, before any member is joined to it.
Result<std::wstring> resolve(std::string_view destination) {
  std::wstring typed = wide(destination.empty() ? "." : destination);
  std::wstring full;
  if (typed.starts_with(L"\\\\?\\")) {
    full = typed;
  } else {
    DWORD size = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
    full.assign(size, L'\0');
    if (size != 0) size = GetFullPathNameW(typed.c_str(), size, full.data(), nullptr);
    if (size == 0 || size >= full.size())
      return std::unexpected(os_error("mkdir", destination, static_cast<int>(GetLastError())));
    full.resize(size);
    if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) {
      // A device path, as given.
    } else if (full.starts_with(L"\\\\")) {
      full = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
      full = L"\\\\?\\" + full;
    }
  }
  while (full.size() > root_length(full) && full.ends_with(L'\\')) full.pop_back();
  return full;
}

// The longest path the system takes, in UTF-16 units, \\?\ and all: a
// longer one could be neither made nor opened. Refused before anything is
// made for it or remembered of it, so that a hostile name tens of
// thousands of elements deep costs nothing: made level by level, each
// level looked up from the root again, its directories would cost time
// that grows faster than the depth (minutes under wine).
constexpr size_t kMaxPath = 32767;

// One path the run writes to: as the system is given it, and as messages
// show it (the destination as typed, then the member's name).
struct Target {
  std::wstring system;
  size_t name_at;  // where the member's name starts in `system`
  std::string shown;
  size_t shown_name_at;          // where it starts in `shown`
  std::string_view destination;  // as typed
};

DWORD attributes(const wchar_t* path) { return GetFileAttributesW(path); }

bool is_directory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Ancestors of a path, each as its first `end` units: the path itself, then
// every directory above it down to the root's first, deepest first.
std::vector<size_t> ancestor_ends(std::wstring_view path) {
  std::vector<size_t> ends;
  const size_t root = root_length(path);
  for (size_t end = path.size(); end > root;) {
    ends.push_back(end);
    end = path.rfind(L'\\', end - 1);
    if (end == std::wstring_view::npos) break;
  }
  return ends;
}

// What messages call the first `end` units of `target.system`: the member's
// part as shown, the destination as typed, or above it the system's path.
std::string shown(const Target& target, size_t end) {
  if (end >= target.name_at) {
    // As many elements into the name as shown as into the name as given.
    const auto elements = std::count(target.system.begin() + static_cast<ptrdiff_t>(target.name_at),
                                     target.system.begin() + static_cast<ptrdiff_t>(end), L'\\');
    size_t at = target.shown_name_at;
    for (auto i = elements; i > 0; i--) at = target.shown.find('/', at) + 1;
    return target.shown.substr(0, target.shown.find('/', at));
  }
  if (end + 1 == target.name_at)
    return target.destination.empty() ? "." : std::string(target.destination);
  const std::wstring_view path(target.system.data(), end);
  if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + narrow(path.substr(8));
  return narrow(path.substr(4));
}

// Creates every missing directory of `target.system` up to its first
// `end` units. Whether each ancestor exists is found by halving (an
// ancestor exists only if every one above it does), so that a name
// thousands of elements deep costs a few probes, not one per element;
// then the missing ones are made downwards. When the deepest that exists
// is not a directory, the error names it with "not a directory".
Result<> make_directories(const Target& target, size_t end) {
  std::wstring path = target.system.substr(0, end);
  const std::vector<size_t> ends = ancestor_ends(path);  // deepest first
  auto probe = [&](size_t at) {
    const wchar_t kept = path[at];
    path[at] = L'\0';
    const DWORD a = attributes(path.c_str());
    path[at] = kept;
    return a;
  };
  // ends[missing..] exist; ends[..missing) do not.
  size_t exists_from = ends.size(), missing_to = 0;
  while (missing_to < exists_from) {
    const size_t mid = missing_to + (exists_from - missing_to) / 2;
    if (probe(ends[mid]) != INVALID_FILE_ATTRIBUTES) {
      exists_from = mid;
    } else {
      missing_to = mid + 1;
    }
  }
  const size_t missing = exists_from;
  if (missing < ends.size() && !is_directory(probe(ends[missing])))
    return std::unexpected(os_error("mkdir", shown(target, ends[missing]), ERROR_DIRECTORY));
  for (size_t i = missing; i-- > 0;) {
    const wchar_t kept = path[ends[i]];
    path[ends[i]] = L'\0';
    DWORD err = CreateDirectoryW(path.c_str(), nullptr) ? 0 : GetLastError();
    // Someone else may have made it meanwhile.
    if (err == ERROR_ALREADY_EXISTS && is_directory(attributes(path.c_str()))) err = 0;
    path[ends[i]] = kept;
    if (err != 0)
      return std::unexpected(os_error("mkdir", shown(target, ends[i]), static_cast<int>(err)));
  }
  return {};
}

// Opened for writing, created if new; emptied only once the caller has
// seen which file it is. An existing file keeps its attributes, as one on
// Linux keeps its mode. The mode bits have no meaning here.
HANDLE open_for_writing(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

Result<> open_error(const Target& target) {
  DWORD err = GetLastError();
  // A directory in the way is refused as "access denied"; Linux says why.
  if (err == ERROR_ACCESS_DENIED && is_directory(attributes(target.system.c_str())))
    return fail("open " + target.shown + ": is a directory");
  return std::unexpected(os_error("open", target.shown, static_cast<int>(err)));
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

// Which file a handle is open on, whatever name reached it: the volume and
// the file's id, 128 bits where the system has them (ReFS needs them), or
// the older 64; nothing when the system tells neither.
std::optional<std::string> file_id(HANDLE handle) {
  struct {
    ULONGLONG volume;
    BYTE id[16];
  } info{};
  constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);  // Windows 8 on
  if (GetFileInformationByHandleEx(handle, kFileIdInfo, &info, sizeof info))
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
  BY_HANDLE_FILE_INFORMATION old;
  if (!GetFileInformationByHandle(handle, &old)) return std::nullopt;
  info.volume = old.dwVolumeSerialNumber;
  const ULONGLONG index = (ULONGLONG{old.nFileIndexHigh} << 32) | old.nFileIndexLow;
  std::copy_n(reinterpret_cast<const BYTE*>(&index), sizeof index, info.id);
  return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

class FileSystem final : public Output {
 public:
  Result<> start(std::string_view destination) override {
    auto base = resolve(destination);
    if (!base) return std::unexpected(base.error());
    // A new run: what an earlier one in this process wrote is no longer in the way.
    names_ = WindowsNames();
    reached_.clear();
    base_ = std::move(*base);
    destination_ = destination;
    shown_ = destination;
    // Nothing between a drive-relative "C:" and the name: "C:a" is where it goes.
    const bool drive = shown_.size() == 2 && shown_[1] == ':';
    if (!shown_.empty() && !shown_.ends_with('/') && !shown_.ends_with('\\') && !drive)
      shown_ += '/';
    return {};
  }
  Result<> check(const Entry& entry, std::string_view cleaned) override {
    // Too long for the system: refused before its name is remembered.
    const size_t separator = base_.ends_with(L'\\') ? 0 : 1;
    if (base_.size() + separator + text::utf16_length(cleaned) > kMaxPath) {
      const char* operation = entry.kind == Kind::kDirectory ? "mkdir" : "open";
      return std::unexpected(
          os_error(operation, shown_ + std::string(cleaned), ERROR_FILENAME_EXCED_RANGE));
    }
    return names_.check(entry.name, cleaned);
  }
  Result<> directory(const Entry& entry, std::string_view cleaned) override {
    const Target t = target(cleaned);
    if (!CreateDirectoryW(t.system.c_str(), nullptr)) {
      if (auto r = make_directories(t, t.system.size()); !r) return r;
    }
    const HANDLE handle = CreateFileW(t.system.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A directory that cannot be asked which it is cannot be compared: made
    // all the same, as on Linux.
    if (handle == INVALID_HANDLE_VALUE) return {};
    Result<> r = reach(handle, entry, cleaned);
    CloseHandle(handle);
    return r;
  }
  Result<> file(const Entry& entry, std::string_view cleaned, TarReader& reader) override {
    const Target t = target(cleaned);
    HANDLE file = open_for_writing(t.system);
    if (file == INVALID_HANDLE_VALUE) {
      const size_t parent = t.system.rfind(L'\\');
      if (auto r = make_directories(t, parent); !r) return r;
      file = open_for_writing(t.system);
      if (file == INVALID_HANDLE_VALUE) return open_error(t);
    }
    Result<> r = reach(file, entry, cleaned);
    if (r && !SetEndOfFile(file))
      r = std::unexpected(os_error("open", t.shown, static_cast<int>(GetLastError())));
    if (r) r = copy_content(file, t.shown, reader);
    if (!r) {
      CloseHandle(file);  // the first error is the one reported
      return r;
    }
    if (!CloseHandle(file))
      return std::unexpected(os_error("close", t.shown, static_cast<int>(GetLastError())));
    return {};
  }

 private:
  Target target(std::string_view cleaned) const {
    Target t{base_, 0, shown_ + std::string(cleaned), shown_.size(), destination_};
    if (!t.system.ends_with(L'\\')) t.system += L'\\';
    t.name_at = t.system.size();
    std::wstring name = wide(cleaned);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    t.system += name;
    return t;
  }

  // A member that reaches a file or directory an earlier member of this
  // run reached under another name (an 8.3 short name, a hard link, any
  // alias the system resolves) is refused; otherwise remembered.
  Result<> reach(HANDLE handle, const Entry& entry, std::string_view cleaned) {
    const auto id = file_id(handle);
    if (!id) return {};
    const auto [earlier, first] = reached_.try_emplace(*id, cleaned);
    if (first || earlier->second == cleaned) return {};
    return fail("archive path " + quote(entry.name) + " is another name for " +
                quote(earlier->second) + ", written before: both would be one file here");
  }

  std::wstring base_;        // the destination, resolved
  std::string destination_;  // as typed
  std::string shown_;        // and with what joins a name to it
  WindowsNames names_;
  std::unordered_map<std::string, std::string> reached_;  // file id -> the name that reached it
};

}  // namespace

Error os_error(std::string_view operation, std::string_view path, int err) {
  std::string message;
  message.append(operation).append(" ").append(path).append(": ");
  return Error{message.append(reason(static_cast<DWORD>(err)))};
}

Output& file_system() {
  static FileSystem instance;
  return instance;
}

}  // namespace fenu
