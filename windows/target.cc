/*
 * Turns a typed destination into one absolute `\\?\` path, and turns prefixes of such paths back
 * into the words messages use. refuse_device_or_dots is for the text as typed, before resolve
 * rewrites it. The helpers on resolved paths keep no state and rely on a prefix of exactly four
 * units, `\\?\` or `\\.\`, with the root starting at index 4. ancestor_ends gives lengths in
 * UTF-16 units, the measure shown takes as `end`.
 */
#include "windows/target.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "extract/name.h"
#include "extract/output.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace fenu::windows {

std::wstring wide(std::string_view utf8) {
  const std::u16string units = text::to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view units) {
  return text::to_utf8(std::u16string(units.begin(), units.end()));
}

bool is_unc(std::wstring_view path) {
  // `\\?\UNC\` is eight units long, so the size check also keeps the indexing below in range.
  if (path.size() < 8 || path[7] != L'\\') return false;
  for (size_t i = 0; i < 3; i++) {
    if ((path[4 + i] & ~0x20) != L"UNC"[i]) return false;
  }
  return true;
}

size_t root_length(std::wstring_view path) {
  size_t at = 4;  // past the prefix
  // UNC, host and share each count as an element: `\\?\UNC\host\share\dir` gives 19, `\\?\C:\dir`
  // gives 7. A path that ends sooner gives its whole length.
  int elements = is_unc(path) ? 3 : 1;
  for (; at < path.size() && elements > 0; at++) {
    if (path[at] == L'\\') elements--;
  }
  return at;
}

bool root_names_something(std::wstring_view path) {
  const size_t root = root_length(path);
  if (is_unc(path)) {
    size_t start = 8;
    for (int elements = 2; elements > 0; elements--) {
      // Without a separator, find gives npos and min cuts it to the root's end. For `\\?\UNC\host`
      // the host ends at 12, start becomes 13, and the share's end, 12 again, shows it is absent.
      const size_t end = std::min(path.find(L'\\', start), root);
      if (end <= start) return false;
      start = end + 1;
    }
    return true;
  }
  // A drive's or a volume's root directory, its separator there: without
  // it, \\?\Q: and \\?\Volume{...} are the volume itself, a device; and
  // so is any other name in that space (GLOBALROOT, a pipe, a disk).
  const size_t end = path.find(L'\\', 4);
  if (end == std::wstring_view::npos) return false;
  const std::wstring_view first = path.substr(4, end - 4);
  const bool drive =
      first.size() == 2 && first[1] == L':' &&
      ((first[0] >= L'A' && first[0] <= L'Z') || (first[0] >= L'a' && first[0] <= L'z'));
  bool volume = first.size() > 8 && first.ends_with(L'}');
  for (size_t i = 0; volume && i < 7; i++) volume = (first[i] | 0x20) == L"volume{"[i];
  return drive || volume;
}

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
    // Nothing decodes here: one byte is written as `\xNN` and skipped, so the loop still advances.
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

Result<> refuse_device_or_dots(std::string_view typed) {
  // In a `\\?\` path a slash is part of the element, not a separator. Elsewhere "." and ".." pass,
  // since GetFullPathNameW folds them away in resolve.
  const bool verbatim = typed.starts_with("\\\\?\\");
  // Past the prefix of a \\?\ or \\.\ path, whose "?" or "." is no element.
  size_t start = typed.starts_with("\\\\?\\") || typed.starts_with("\\\\.\\") ? 4 : 0;
  while (start <= typed.size()) {
    size_t end = start;
    while (end < typed.size() && typed[end] != '\\' && (verbatim || typed[end] != '/')) end++;
    const std::string_view element = typed.substr(start, end - start);
    if (is_windows_device_name(element) || (verbatim && (element == "." || element == "..")))
      return std::unexpected(os_error("mkdir", typed, ERROR_INVALID_NAME));
    start = end + 1;
  }
  return {};
}

Result<std::wstring> resolve(std::string_view destination) {
  std::wstring typed = wide(destination.empty() ? "." : destination);
  std::wstring full;
  if (typed.starts_with(L"\\\\?\\")) {
    full = typed;
  } else {
    // This call returns a size that counts the terminating null, the next one a length that does
    // not. Success is therefore below full.size(); a larger result means the path outgrew the
    // buffer between the calls.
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

std::vector<size_t> ancestor_ends(std::wstring_view path) {
  std::vector<size_t> ends;
  const size_t root = root_length(path);
  for (size_t end = path.size(); end > root;) {
    ends.push_back(end);
    // Starting at end - 1 avoids finding the separator at `end` again. `\\?\C:\a\b` gives 10, then
    // 8; the next hit, 6, lies within the root's 7 units and ends the loop. A bare root gives an
    // empty list.
    end = path.rfind(L'\\', end - 1);
    if (end == std::wstring_view::npos) break;
  }
  return ends;
}

std::string shown(const Target& target, size_t end) {
  if (end >= target.name_at) {
    // As many elements into the name as shown as into the name as given.
    const auto elements = std::count(target.system.begin() + static_cast<ptrdiff_t>(target.name_at),
                                     target.system.begin() + static_cast<ptrdiff_t>(end), L'\\');
    size_t at = target.shown_name_at;
    // Each step lands just past one separator. With `out\a\b` shown and the name at 4, an `end`
    // after `a` takes no step and yields `out\a`.
    for (auto i = elements; i > 0; i--) at = target.shown.find(target.separator, at) + 1;
    return target.shown.substr(0, target.shown.find(target.separator, at));
  }
  if (end + 1 == target.name_at)
    return target.destination.empty() ? "." : std::string(target.destination);
  const auto begin = target.system.begin();
  // Counts the levels from `end` up to the destination, leaving out the separator before the name:
  // for `\\?\C:\x\out`, an `end` of 8 gives 1.
  const auto up = std::count(begin + static_cast<ptrdiff_t>(end),
                             begin + static_cast<ptrdiff_t>(target.name_at - 1), L'\\');
  if (auto typed = target.typed->ancestor(static_cast<size_t>(up))) return *typed;
  // Above what the typed text names (never so for a \\?\ path, as given).
  const std::wstring_view path(target.system.data(), end);
  if (is_unc(path)) return "\\\\" + narrow(path.substr(8));
  return narrow(path.substr(4));
}

}  // namespace fenu::windows
