// Files opened relative to their directory, kept open from one file to the
// next in it, through ntdll's NtCreateFile (found at run time, so that the
// executable imports what it did): a path given whole is looked up element
// by element on every open, which wine does from the root each time, so
// that many files deep down would cost time that grows with the depth
// times their number.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>

namespace fenu::windows {

class Directory {
 public:
  Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() { close(); }

  void close();

  // `path` (a \\?\ path) opened for writing, created if new (`created` says
  // which), or INVALID_HANDLE_VALUE and the reason in GetLastError().
  HANDLE open_for_writing(const std::wstring& path, bool& created);

 private:
  NTSTATUS(NTAPI* create_)
  (PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
   ULONG, PVOID, ULONG) = nullptr;
  ULONG(NTAPI* status_to_error_)(NTSTATUS) = nullptr;
  std::wstring path_;  // the directory open as handle_
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace fenu::windows
