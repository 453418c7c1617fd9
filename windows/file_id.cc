/*
 * Identifies what an open handle refers to, and opens a directory by path just long enough to ask
 * the same of it.
 */
#include "windows/file_id.h"

#include <algorithm>

namespace fenu::windows {

std::optional<FileId> file_id(HANDLE handle) {
  FileId info;
  constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);  // Windows 8 on
  if (GetFileInformationByHandleEx(handle, kFileIdInfo, &info, sizeof info)) return info;
  BY_HANDLE_FILE_INFORMATION old;
  if (!GetFileInformationByHandle(handle, &old)) return std::nullopt;
  info.volume = old.dwVolumeSerialNumber;
  // High 1 and low 2 make 0x100000002, which fills the first 8 of the 16 id bytes.
  const ULONGLONG index = (ULONGLONG{old.nFileIndexHigh} << 32) | old.nFileIndexLow;
  std::copy_n(reinterpret_cast<const BYTE*>(&index), sizeof index, info.id);
  return info;
}

std::optional<FileId> directory_id(std::wstring& path, size_t end, DWORD& err) {
  const wchar_t kept = path[end];
  // The path is cut in place for the call and restored below; `end` may equal path.size().
  path[end] = L'\0';
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  err = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  path[end] = kept;
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  // If this fails, the result is empty while `err` is 0.
  auto id = file_id(handle);
  CloseHandle(handle);
  return id;
}

}  // namespace fenu::windows
