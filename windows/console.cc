// The Windows side of the command line: the process entry, which takes the
// arguments as UTF-16 from the system, and the line, which a console shows
// in UTF-16 and a pipe or file gets as UTF-8 bytes ending in "\n".
#include "console.h"

#include <windows.h>

#include <string_view>

#include "text/utf16.h"

namespace fenu::console {

void write_line(Stream stream, std::string line) {
  const HANDLE handle = GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  line.push_back('\n');
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows any character only when it is given UTF-16.
    const std::u16string wide = text::to_utf16(line);
    const auto* rest = reinterpret_cast<const wchar_t*>(wide.data());
    for (size_t left = wide.size(); left > 0;) {
      DWORD written = 0;
      const auto n = static_cast<DWORD>(std::min<size_t>(left, 16 * 1024));
      if (!WriteConsoleW(handle, rest, n, &written, nullptr) || written == 0) return;
      rest += written, left -= written;
    }
    return;
  }
  std::string_view rest = line;
  while (!rest.empty()) {
    DWORD written = 0;
    const auto n = static_cast<DWORD>(std::min<size_t>(rest.size(), 1 << 30));
    if (!WriteFile(handle, rest.data(), n, &written, nullptr) || written == 0) return;
    rest.remove_prefix(written);
  }
}

}  // namespace fenu::console

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++)
    args.push_back(fenu::text::to_utf8(reinterpret_cast<const char16_t*>(argv[i])));
  return fenu::run(args);
}
