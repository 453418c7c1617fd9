// libFuzzer target: name resolution and quoting over arbitrary byte strings.
// - cleaning a cleaned name changes nothing;
// - a name that passes the unsafe test joins to a path lexically inside the
//   destination, for destinations of every form;
// - the quoted form is valid UTF-8, quoted, and holds no control character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extract/name.h"
#include "extract/quote.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Whether `s` is valid UTF-8 without C0 or C1 control characters; returns
// false for anything else.
bool printable_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t c = n == 1 ? b : b & (0x7f >> n);
    for (size_t k = 1; k < n; k++) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xc0) != 0x80) return false;
      c = c << 6 | (t & 0x3f);
    }
    const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < min[n] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    i += n;
  }
  return true;
}

bool inside(const std::string& target, const std::string& destination) {
  const std::string base = fenu::clean(destination);
  if (destination.empty()) return !fenu::is_unsafe(target) && target != ".";
  if (base == ".") return !fenu::is_unsafe(target) && target != ".";
  if (base == "/") return target.size() > 1 && target[0] == '/';
  return target.starts_with(base + "/") && target.size() > base.size() + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = fenu::clean(name);
  check(fenu::clean(cleaned) == cleaned);
  if (cleaned != "." && !fenu::is_unsafe(cleaned)) {
    for (const char* destination :
         {"", ".", "./", "x", "x/", "x//", "/abs/dir", "/", "../up", "a/..", "a/b/../c"}) {
      const std::string target = fenu::join(destination, cleaned);
      check(inside(target, destination));
      check(fenu::clean(fenu::parent(target)) == fenu::parent(target));
    }
  }
  const std::string quoted = fenu::quote(name);
  check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  check(printable_utf8(quoted));
  return 0;
}
