// The Windows side of extract/output.h: directories and files made with the
// system's wide-character calls, through long paths (\\?\), with errors in
// the Linux executable's words and paths as typed. The destination means
// what Windows means by it, resolved once; the names Windows reads
// otherwise, names that differ only in letter case, and names that reach a
// file or directory an earlier member reached under another name are
// refused before anything is written for them.
#include "extract/output.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "extract/case_fold.h"
#include "extract/quote.h"
#include "text/utf16.h"
#include "text/utf8.h"
#include "windows/destination.h"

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

// Whether a \\?\ path goes on as \\?\UNC\, in any letter case, as Windows reads it.
bool is_unc(std::wstring_view path) {
  if (path.size() < 8 || path[7] != L'\\') return false;
  for (size_t i = 0; i < 3; i++) {
    if ((path[4 + i] & ~0x20) != L"UNC"[i]) return false;
  }
  return true;
}

// How long the root of a \\?\ path is, separator included: \\?\C:\ and
// \\?\UNC\host\share\ (and \\?\Volume{...}\); nothing above it can be made.
size_t root_length(std::wstring_view path) {
  size_t at = 4;  // past the prefix
  int elements = is_unc(path) ? 3 : 1;
  for (; at < path.size() && elements > 0; at++) {
    if (path[at] == L'\\') elements--;
  }
  return at;
}

// Whether the root names a volume or a share: \\?\ alone, \\.\ alone or
// \\?\UNC\ without its host or share (///, say) name nothing a directory
// could be made in.
bool root_names_something(std::wstring_view path) {
  const size_t root = root_length(path);
  size_t start = is_unc(path) ? 8 : 4;
  for (int elements = is_unc(path) ? 2 : 1; elements > 0; elements--) {
    const size_t end = std::min(path.find(L'\\', start), root);
    if (end <= start) return false;
    start = end + 1;
  }
  return true;
}

// A destination that is not valid UTF-16 (a lone surrogate, which the
// command line can hold) as typed, the units that are no characters
// written as \uXXXX: a message is UTF-8.
std::string escaped(std::string_view typed) {
  // Formatted by hand: the C library's printf would bring its floating
  // point along, tens of kilobytes, for four hexadecimal digits.
  const auto hex = [](std::string& out, const char* prefix, uint32_t value, int digits) {
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
      out += "0123456789abcdef"[(value >> shift) & 0xf];
  };
  std::string out;
  while (!typed.empty()) {
    char32_t c;
    size_t length = text::decode_utf8(typed, c, /*surrogates=*/true);
    if (length == 0) {
      hex(out, "\\x", static_cast<unsigned char>(typed[0]), 2);
      length = 1;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      hex(out, "\\u", c, 4);
    } else {
      out.append(typed.substr(0, length));
    }
    typed.remove_prefix(length);
  }
  return out;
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
  const windows::TypedDestination* typed;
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
// part as shown, the destination as typed, above it the typed text that
// names it, and above that the system's path.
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
  const auto begin = target.system.begin();
  const auto up = std::count(begin + static_cast<ptrdiff_t>(end),
                             begin + static_cast<ptrdiff_t>(target.name_at - 1), L'\\');
  if (auto typed = target.typed->ancestor(static_cast<size_t>(up))) return *typed;
  // Above what the typed text names (never so for a \\?\ path, as given).
  const std::wstring_view path(target.system.data(), end);
  if (is_unc(path)) return "\\\\" + narrow(path.substr(8));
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

// Files are opened relative to their directory, kept open from one file to
// the next in it, through ntdll's NtCreateFile (found at run time, so that
// the executable imports what it did): a path given whole is looked up
// element by element on every open, which wine does from the root each
// time, so that many files deep down would cost time that grows with the
// depth times their number.
class Directory {
 public:
  Directory() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return;
    create_ = reinterpret_cast<decltype(create_)>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
    status_to_error_ = reinterpret_cast<decltype(status_to_error_)>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() { close(); }

  void close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    path_.clear();
  }

  // `path` opened for writing, created if new (`created` says which), or
  // INVALID_HANDLE_VALUE and the reason in GetLastError().
  HANDLE open_for_writing(const std::wstring& path, bool& created) {
    const size_t slash = path.rfind(L'\\');
    if (create_ == nullptr || status_to_error_ == nullptr || path.size() - slash - 1 > 32767)
      return open_whole(path, created);
    // A root keeps its separator: \\?\C: would be the volume, not its root.
    const size_t root = root_length(path);
    const std::wstring_view parent(path.data(), slash + 1 == root ? root : slash);
    if (handle_ == INVALID_HANDLE_VALUE || path_ != parent) {
      close();
      handle_ = CreateFileW(std::wstring(parent).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle_ == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
      path_ = parent;
    }
    UNICODE_STRING name;
    name.Buffer = const_cast<wchar_t*>(path.data() + slash + 1);
    name.Length = name.MaximumLength =
        static_cast<USHORT>((path.size() - slash - 1) * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, handle_, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE file;
    const NTSTATUS status =
        create_(&file, GENERIC_WRITE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io,
                nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN_IF,
                FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    created = io.Information == FILE_CREATED;
    if (status >= 0) return file;
    // A directory in the way: what CreateFileW says of it.
    constexpr auto kIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
    SetLastError(status == kIsADirectory ? ERROR_ACCESS_DENIED : status_to_error_(status));
    return INVALID_HANDLE_VALUE;
  }

 private:
  // Opened for writing, created if new; emptied only once the caller has
  // seen which file it is. An existing file keeps its attributes, as one on
  // Linux keeps its mode. The mode bits have no meaning here.
  static HANDLE open_whole(const std::wstring& path, bool& created) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    return file;
  }

  NTSTATUS(NTAPI* create_)
  (PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
   ULONG, PVOID, ULONG) = nullptr;
  ULONG(NTAPI* status_to_error_)(NTSTATUS) = nullptr;
  std::wstring path_;  // the directory open as handle_
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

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
// the older 64.
struct FileId {
  ULONGLONG volume = 0;
  BYTE id[16] = {};
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  size_t operator()(const FileId& f) const {
    uint64_t h = f.volume * 0x9e3779b97f4a7c15u;
    for (const BYTE b : f.id) h = (h ^ b) * 0x100000001b3u;
    return static_cast<size_t>(h);
  }
};

// Nothing when the system tells neither.
std::optional<FileId> file_id(HANDLE handle) {
  FileId info;
  constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);  // Windows 8 on
  if (GetFileInformationByHandleEx(handle, kFileIdInfo, &info, sizeof info)) return info;
  BY_HANDLE_FILE_INFORMATION old;
  if (!GetFileInformationByHandle(handle, &old)) return std::nullopt;
  info.volume = old.dwVolumeSerialNumber;
  const ULONGLONG index = (ULONGLONG{old.nFileIndexHigh} << 32) | old.nFileIndexLow;
  std::copy_n(reinterpret_cast<const BYTE*>(&index), sizeof index, info.id);
  return info;
}

// Opens the directory at the first `end` units of `path` to ask which it
// is: nothing when it cannot be opened, with the reason in `err`.
std::optional<FileId> directory_id(std::wstring& path, size_t end, DWORD& err) {
  const wchar_t kept = path[end];
  path[end] = L'\0';
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  err = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  path[end] = kept;
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  auto id = file_id(handle);
  CloseHandle(handle);
  return id;
}

class FileSystem final : public Output {
 public:
  Result<> start(std::string_view destination) override {
    // Not UTF-16 (a lone surrogate), it names nothing the system could
    // make, and could not be shown as typed.
    if (!text::is_utf8(destination))
      return std::unexpected(os_error("mkdir", escaped(destination), ERROR_INVALID_NAME));
    auto base = resolve(destination);
    if (!base) return std::unexpected(base.error());
    if (!root_names_something(*base)) {
      return std::unexpected(
          os_error("mkdir", destination.empty() ? "." : destination, ERROR_BAD_PATHNAME));
    }
    // A new run: what an earlier one in this process wrote is no longer in the way.
    names_ = WindowsNames();
    directory_.close();
    entered_.clear();
    unasked_.clear();
    reached_.clear();
    base_ = std::move(*base);
    destination_ = destination;
    typed_.emplace(destination);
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
    if (auto r = names_.check(entry.name, cleaned); !r) return r;
    node_ = names_.written().last();
    entered_.resize(names_.written().size());
    return {};
  }
  Result<> directory(const Entry& entry, std::string_view cleaned) override {
    Target t = target(cleaned);
    // The directories above it that exist, compared before anything is made.
    if (auto r = enter(t, entry); !r) return r;
    if (!CreateDirectoryW(t.system.c_str(), nullptr)) {
      if (auto r = make_directories(t, t.system.size()); !r) return r;
    }
    if (auto r = enter(t, entry); !r) return r;  // and those just made
    DWORD err;
    const auto id = directory_id(t.system, t.system.size(), err);
    // A directory that cannot be asked which it is cannot be compared: made
    // all the same, as on Linux.
    if (!id) return {};
    entered_[node_] = true;
    return reach(*id, entry);
  }
  Result<> file(const Entry& entry, std::string_view cleaned, TarReader& reader) override {
    Target t = target(cleaned);
    if (auto r = enter(t, entry); !r) return r;
    bool created;
    HANDLE file = directory_.open_for_writing(t.system, created);
    if (file == INVALID_HANDLE_VALUE) {
      const size_t parent = t.system.rfind(L'\\');
      if (auto r = make_directories(t, parent); !r) return r;
      if (auto r = enter(t, entry); !r) return r;  // those just made
      file = directory_.open_for_writing(t.system, created);
      if (file == INVALID_HANDLE_VALUE) return open_error(t);
    }
    // A file made new is no other member's: which file it is matters only
    // once a later member opens one that exists (asking costs, under wine,
    // a round trip to its mount manager).
    Result<> r;
    if (created) {
      unasked_.push_back(node_);
    } else if (const auto id = file_id(file)) {
      r = reach(*id, entry);
    }
    // Emptied, unless it was made just now: nothing of an old file stays.
    if (r && !created && !SetEndOfFile(file))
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
    Target t{base_, 0, shown_ + std::string(cleaned), shown_.size(), destination_, &*typed_};
    if (!t.system.ends_with(L'\\')) t.system += L'\\';
    t.name_at = t.system.size();
    std::wstring name = wide(cleaned);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    t.system += name;
    return t;
  }

  // Compares each directory above the member that the run has not entered
  // before, from the top, by its file id with what the run reached under
  // another name: a directory reached again by its short name, or by a
  // link, would take this member in with the earlier one's. Stops at the
  // first that does not exist yet (it is made new); each is entered once,
  // so that a run opens each of its directories once, not once a member.
  Result<> enter(Target& t, const Entry& entry) {
    const CaseCollisions& written = names_.written();
    std::vector<uint32_t> up;  // not yet entered, deepest first
    for (uint32_t node = written.parent(node_); node != 0 && !entered_[node];
         node = written.parent(node))
      up.push_back(node);
    if (up.empty()) return {};
    // Where each of them ends in the path: the separators after the name's start.
    std::vector<size_t> ends;
    for (size_t at = t.system.find(L'\\', t.name_at); at != std::wstring::npos;
         at = t.system.find(L'\\', at + 1))
      ends.push_back(at);
    for (size_t i = up.size(); i-- > 0;) {
      DWORD err;
      const auto id = directory_id(t.system, ends[ends.size() - 1 - i], err);
      if (!id && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)) return {};
      entered_[up[i]] = true;  // what cannot be asked cannot be compared, now or later
      if (!id) continue;
      const auto [earlier, first] = reached_.try_emplace(*id, up[i]);
      if (!first && earlier->second != up[i]) return another_name(entry, earlier->second);
    }
    return {};
  }

  // A member that reaches a file or directory an earlier member of this
  // run reached under another name (an 8.3 short name, a hard link, any
  // alias the system resolves) is refused; otherwise remembered.
  Result<> reach(const FileId& id, const Entry& entry) {
    // The files made new so far, asked which they are now.
    for (const uint32_t node : unasked_) {
      std::wstring path = wide(names_.written().path_of(node));
      std::replace(path.begin(), path.end(), L'/', L'\\');
      path.insert(0, base_.ends_with(L'\\') ? base_ : base_ + L'\\');
      const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
      if (handle == INVALID_HANDLE_VALUE) continue;
      if (const auto made = file_id(handle)) reached_.try_emplace(*made, node);
      CloseHandle(handle);
    }
    unasked_.clear();
    const auto [earlier, first] = reached_.try_emplace(id, node_);
    if (first || earlier->second == node_) return {};
    return another_name(entry, earlier->second);
  }

  Result<> another_name(const Entry& entry, uint32_t earlier) const {
    return fail("archive path " + quote(entry.name) + " is another name for " +
                quote(names_.written().path_of(earlier)) +
                ", written before: both would be one file here");
  }

  std::wstring base_;        // the destination, resolved
  std::string destination_;  // as typed
  std::optional<windows::TypedDestination> typed_;
  std::string shown_;  // and with what joins a name to it
  WindowsNames names_;
  Directory directory_;            // the last file's
  uint32_t node_ = 0;              // the member being written, in names_
  std::vector<bool> entered_;      // by node: its directory was compared by its file id
  std::vector<uint32_t> unasked_;  // files made new, not yet asked which they are
  // What the run reached: each file and directory by its file id, and the
  // node that reached it first. A few words a member, whatever its name.
  std::unordered_map<FileId, uint32_t, FileIdHash> reached_;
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
