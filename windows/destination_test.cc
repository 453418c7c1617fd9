#include "windows/destination.h"

#include <gtest/gtest.h>

#include <vector>

namespace fenu::windows {
namespace {

// Each directory above the destination, named by what was typed: the
// parent first, up to the root, then nothing (the system's path is shown).
TEST(TypedDestination, NamesAncestorsAsTyped) {
  const struct {
    const char* typed;
    std::vector<const char*> ancestors;  // up = 1, 2, ...; "-" for nothing
  } cases[] = {
      {"afile\\b\\c", {"afile\\b", "afile", ".", "-"}},
      {"a/b", {"a", ".", "-"}},
      {"out", {".", "-"}},
      {"out/", {".", "-"}},
      {"a//b\\\\c/", {"a//b", "a", ".", "-"}},
      {"C:\\w\\dest", {"C:\\w", "C:\\", "-"}},
      {"c:/w/dest/", {"c:/w", "c:/", "-"}},
      {"C:dir\\deeper", {"C:dir", "C:", "-"}},  // in drive C's current directory
      {"C:", {"-"}},
      {"\\dir\\d", {"\\dir", "\\", "-"}},
      {"\\\\host\\share\\x\\y", {"\\\\host\\share\\x", "\\\\host\\share\\", "-"}},
      {"//host/share/x", {"//host/share/", "-"}},
      {"\\\\.\\C:\\x\\y", {"\\\\.\\C:\\x", "\\\\.\\C:\\", "-"}},
      // "." and ".." as Windows resolves them, naming what they name.
      {"q\\..\\qq", {".", "-"}},
      {"a\\.\\b\\..\\c\\d", {"a\\.\\b\\..\\c", "a", ".", "-"}},
      {"..\\x", {"..", "-"}},
      {"..\\..\\x\\y", {"..\\..\\x", "..\\..", "..", "-"}},
      {"C:\\..\\x", {"C:\\", "-"}},  // the root's parent is the root
      // \\?\ as given: no "." or ".." resolved, "/" part of a name.
      {"\\\\?\\Z:\\t\\q\\..\\qq",
       {"\\\\?\\Z:\\t\\q\\..", "\\\\?\\Z:\\t\\q", "\\\\?\\Z:\\t", "\\\\?\\Z:\\", "-"}},
      {"\\\\?\\C:\\a/b\\c", {"\\\\?\\C:\\a/b", "\\\\?\\C:\\", "-"}},
      {"//?/C:/a/b", {"//?/C:/a", "//?/C:/", "-"}},  // not \\?\: slashes are separators
      {"\\\\?\\UNC\\host\\share\\x\\y",
       {"\\\\?\\UNC\\host\\share\\x", "\\\\?\\UNC\\host\\share\\", "-"}},
      {"\\\\?\\unc\\nohost\\share\\x", {"\\\\?\\unc\\nohost\\share\\", "-"}},  // UNC in any case
  };
  for (const auto& c : cases) {
    const TypedDestination typed(c.typed);
    for (size_t up = 1; up <= c.ancestors.size(); up++) {
      const std::string want = c.ancestors[up - 1];
      EXPECT_EQ(typed.ancestor(up).value_or("-"), want) << c.typed << ", " << up << " up";
    }
  }
}

}  // namespace
}  // namespace fenu::windows
