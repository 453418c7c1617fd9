/*
 * Works on slash-separated paths purely as text and never asks the file system, so symbolic links
 * play no part in the results. `clean` brings a path to its shortest form, and the two unsafe
 * checks rely on that form. `join` and `parent` pass their results through `clean` again, so they
 * come out in it too.
 */
#include "extract/name.h"

#include <algorithm>
#include <array>

#include "text/utf8.h"

namespace fenu {

// Copies element by element, dropping empty ones and "." and letting ".." take back the element
// before it: "a/./b//../c" becomes "a/c", "/../x" becomes "/x", and "../x" stays.
std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  // `dotdot` is where ".." may no longer remove an element: just after the
  // root, or after leading ".." elements of a relative name.
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      r++;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      // A final "." ends up here as well, so the next test can read path[r + 1] within bounds.
      r++;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') w--;
        // For "a/b/.." `out` is "a/b": w stops at the slash, index 1, and "a" remains.
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        // Moves the barrier past this "..", so that a following one is added instead of removing
        // it.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; r++) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

// In a cleaned name ".." can only stand at the front, so looking at the start is enough. A name
// such as "..a" passes.
bool is_unsafe(std::string_view cleaned) {
  return cleaned.starts_with('/') || cleaned == ".." || cleaned.starts_with("../");
}

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_upper(std::string_view a, std::string_view upper_b) {
  return a.size() == upper_b.size() && std::equal(a.begin(), a.end(), upper_b.begin(),
                                                  [](char x, char y) { return upper(x) == y; });
}

// The names "." and ".." count as unsafe here too, since they end in a dot.
bool is_unsafe_element_on_windows(std::string_view element) {
  for (const char c : element) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 1 && b <= 31) || std::string_view("\\:<>\"|?*").find(c) != std::string_view::npos)
      return true;
  }
  return element.ends_with('.') || element.ends_with(' ') || is_windows_device_name(element);
}

}  // namespace

// The element's part before the first dot, less the spaces Windows drops at
// its end.
bool is_windows_device_name(std::string_view element) {
  // "nul .txt" gives "nul " and then "nul", which is a device whatever its extension.
  std::string_view base = element.substr(0, element.find('.'));
  while (base.ends_with(' ')) base.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equals_upper(base, device)) return true;
  }
  for (const std::string_view port : {"COM", "LPT"}) {
    // The length check leaves at least one byte for the number. "COM10" is no device: its number
    // has two digits.
    if (base.size() < 4 || !equals_upper(base.substr(0, 3), port)) continue;
    const std::string_view number = base.substr(3);
    // A digit, or a superscript one, two or three (U+00B9, U+00B2, U+00B3).
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    if (number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3") return true;
  }
  return false;
}

bool is_unsafe_on_windows(std::string_view cleaned) {
  if (!text::is_utf8(cleaned)) return true;
  for (size_t start = 0; start <= cleaned.size();) {
    size_t end = cleaned.find('/', start);
    if (end == std::string_view::npos) end = cleaned.size();
    if (is_unsafe_element_on_windows(cleaned.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// The name must have passed is_unsafe first: joining "d" and "../x" gives "x", outside the
// destination.
std::string join(std::string_view destination, std::string_view cleaned) {
  if (destination.empty()) return std::string(cleaned);
  std::string path;
  path.reserve(destination.size() + 1 + cleaned.size());
  path.append(destination).append("/").append(cleaned);
  return clean(path);
}

// Lengths of the path and its ancestors, longest first: "a/b/c" gives 5, 3, 1, and "/a/b" gives 4,
// 2, without the root.
std::vector<size_t> ancestor_ends(std::string_view path) {
  std::vector<size_t> ends;
  for (size_t end = path.size(); end > 0;) {
    ends.push_back(end);
    size_t start = end;
    while (start > 0 && path[start - 1] != '/') start--;
    end = start > 1 ? start - 1 : 0;
  }
  return ends;
}

std::string parent(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that the parent of "/a" is "/" and not an empty path.
  return clean(path.substr(0, slash + 1));
}

}  // namespace fenu
