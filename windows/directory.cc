#include "windows/directory.h"

#include "windows/target.h"

namespace fenu::windows {
namespace {

// Opened for writing, created if new; emptied only once the caller has
// seen which file it is. An existing file keeps its attributes, as one on
// Linux keeps its mode. The mode bits have no meaning here.
HANDLE open_whole(const std::wstring& path, bool& created) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  created = GetLastError() != ERROR_ALREADY_EXISTS;
  return file;
}

}  // namespace

Directory::Directory() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return;
  create_ = reinterpret_cast<decltype(create_)>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
  status_to_error_ = reinterpret_cast<decltype(status_to_error_)>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
}

void Directory::close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  path_.clear();
}

HANDLE Directory::open_for_writing(const std::wstring& path, bool& created) {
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
      create_(&file, GENERIC_WRITE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr,
              FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN_IF,
              FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  created = io.Information == FILE_CREATED;
  if (status >= 0) return file;
  // A directory in the way: what CreateFileW says of it.
  constexpr auto kIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
  SetLastError(status == kIsADirectory ? ERROR_ACCESS_DENIED : status_to_error_(status));
  return INVALID_HANDLE_VALUE;
}

}  // namespace fenu::windows
