// Which file or directory a handle or a path is open on, whatever name
// reached it: the run refuses a member that reaches what an earlier member
// reached under another name (an 8.3 short name, a hard link).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fenu::windows {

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
std::optional<FileId> file_id(HANDLE handle);

// Opens the directory at the first `end` units of `path` to ask which it
// is: nothing when it cannot be opened, with the reason in `err`.
std::optional<FileId> directory_id(std::wstring& path, size_t end, DWORD& err);

}  // namespace fenu::windows
