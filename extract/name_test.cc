/*
 * Pins down the purely textual rules for member names: cleaning, the unsafe tests, joining to a
 * destination, and taking parents and ancestors. No test touches the file system. The later
 * functions lean on the earlier ones, since join() and parent() return cleaned paths, so a mistake
 * in clean() can show up in several tests at once.
 */
#include "extract/name.h"

#include <gtest/gtest.h>

namespace fenu {
namespace {

// A ".." with no name left to remove is kept in a relative path and dropped at the root: in
// "a/../../b" the first one removes "a" and the second stays, giving "../b", while "/../x" becomes
// "/x".
TEST(Clean, FollowsLexicalRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a//b/./c/", "a/b/c"},
      {"a/../b", "b"},
      {"a/../../b", "../b"},
      {"/../x", "/x"},
      {"/", "/"},
      {"//", "/"},
      {"..", ".."},
      {"../..", "../.."},
      {"../a/..", ".."},
      {"a/b/../../..", ".."},
      {"..foo", "..foo"},
      {"...", "..."},
      {"a/./b//c", "a/b/c"},
      {"/a/b/../../../c", "/c"},
      {"/a/..", "/"},  // ".." takes an element, never the root
      {"/a/../..", "/"},
      {"//a//..//", "/"},
      {"./a/", "a"},
      {"a/.../b", "a/.../b"},
      {"abc/.", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean(c.in), c.out) << "clean(\"" << c.in << "\")";
    // Names are cleaned again when they are joined, so a second cleaning must not change the
    // result.
    EXPECT_EQ(clean(clean(c.in)), clean(c.in)) << "cleaning twice: " << c.in;
  }
}

TEST(IsUnsafe, AbsoluteAndClimbingNames) {
  for (const char* name : {"/etc/x", "/", "..", "../b", "../.."}) {
    EXPECT_TRUE(is_unsafe(name)) << name;
  }
  // Two leading dots climb only when they are the whole element: "..a/b" starts with an ordinary
  // name. "." passes as well, so a caller that wants no name for the destination itself has to
  // test for it separately.
  for (const char* name : {"..foo", "...", "a/b", ".", "a/..b", "..a/b"}) {
    EXPECT_FALSE(is_unsafe(name)) << name;
  }
}

// An empty destination leaves the name as it is. Otherwise the joined text is cleaned as a whole,
// so the destination's own form vanishes: "x//" and "a" make "x///a", then "x/a", and "d/.." and
// "a" make just "a".
TEST(Join, DestinationForms) {
  const struct {
    const char* destination;
    const char* name;
    const char* target;
  } cases[] = {
      {"", "a/b", "a/b"},
      {"x", "a/b", "x/a/b"},
      {"x/", "a", "x/a"},
      {"x//", "a", "x/a"},
      {".", "a/b", "a/b"},
      {"./", "a", "a"},
      {"/abs/dir/", "a", "/abs/dir/a"},
      {"../out", "a", "../out/a"},
      {"d/..", "a", "a"},
      {"/", "a", "/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join(c.destination, c.name), c.target)
        << "join(\"" << c.destination << "\", \"" << c.name << "\")";
  }
}

// The result is a usable directory path even when no element is left: "." for a relative name and
// "/" for one directly under the root, never an empty string.
TEST(Parent, DropsTheLastElement) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {{"a", "."}, {"a/b", "a"}, {"x/a/b", "x/a"}, {"/a", "/"}, {"../out/a", "../out"}};
  for (const auto& c : cases) EXPECT_EQ(parent(c.path), c.parent) << c.path;
}

// Each number is the length of a prefix, so "dest/x" gives 6 for itself and 4 for "dest". The root
// has no entry: "/a/b" stops at 2, where a 0 would stand for an empty path.
TEST(AncestorEnds, DeepestFirst) {
  EXPECT_EQ(ancestor_ends("a/b/c"), (std::vector<size_t>{5, 3, 1}));
  EXPECT_EQ(ancestor_ends("dest/x"), (std::vector<size_t>{6, 4}));
  EXPECT_EQ(ancestor_ends("/a/b"), (std::vector<size_t>{4, 2}));
  EXPECT_EQ(ancestor_ends("a"), (std::vector<size_t>{1}));
  EXPECT_TRUE(ancestor_ends("").empty());
}

// Some names break two rules at once and do not show which one caught them: "NUL " is a device and
// also ends in a space. "nul .txt" ends in a letter, so only the device rule can refuse it. "..."
// is refused here although is_unsafe() accepts it.
TEST(IsUnsafeOnWindows, EachClassOfName) {
  const struct {
    std::string name;  // cleaned
    bool unsafe;
    const char* why;
  } cases[] = {
      {"a/b.txt", false, "an ordinary name"},
      {"caf\xc3\xa9/\xe6\x97\xa5", false, "UTF-8"},
      {"a b/c.d.e", false, "spaces and dots inside"},
      {".hidden", false, "a leading dot"},
      {"a\\b", true, "a backslash: a separator"},
      {"c:", true, "a drive"},
      {"file:stream", true, "an alternate data stream"},
      {"a<b", true, "<"},
      {"a>b", true, ">"},
      {"a\"b", true, "a double quote"},
      {"a|b", true, "|"},
      {"a?b", true, "?"},
      {"a*b", true, "*"},
      {"a\001b", true, "byte 1"},
      {"a\nb", true, "a newline"},
      {"a\037b", true, "byte 31"},
      {"a\177b", false, "DEL is allowed"},
      {"CON", true, "a device"},
      {"con", true, "in lower case"},
      {"CoN.txt", true, "with an extension"},
      {"aux.tar.gz", true, "with two"},
      {"NUL ", true, "with a space after it"},
      {"nul .txt", true, "a space before the extension"},
      {"CON  .txt", true, "two spaces before the extension"},
      {"aux   ", true, "three spaces after it"},
      {"d/prn/x", true, "as a directory"},
      {"COM0", true, "COM0"},
      {"com9.log", true, "COM9"},
      {"LPT5", true, "LPT5"},
      {"COM\xc2\xb9", true, "COM and superscript one"},
      {"lpt\xc2\xb2.x", true, "LPT and superscript two"},
      {"LPT\xc2\xb3", true, "LPT and superscript three"},
      {"COM\xc2\xb4", false, "U+00B4 is no superscript digit"},
      {"CONIN$", true, "CONIN$"},
      {"conout$.txt", true, "CONOUT$"},
      {"COM10", false, "COM10 is a name"},
      {"LPT", false, "LPT alone is a name"},
      {"CONSOLE", false, "longer than a device name"},
      {"xcon", false, "a device name inside a longer one"},
      {"con_/x", false, "a device name and more"},
      {"a.", true, "a trailing dot"},
      {"d./x", true, "a directory with a trailing dot"},
      {"...", true, "only dots"},
      {"a ", true, "a trailing space"},
      {"a\xff", true, "not UTF-8"},
      {"\xc0\xaf", true, "an overlong form"},
      {"\xed\xa0\x80", true, "a surrogate"},
      {"\xed\xbf\xbf", true, "the last surrogate"},
  };
  // The result is only a bool, so the label is what tells a failing case from the others.
  for (const auto& c : cases) EXPECT_EQ(is_unsafe_on_windows(c.name), c.unsafe) << c.why;
}

}  // namespace
}  // namespace fenu
