#include "extract/name.h"

#include <gtest/gtest.h>

namespace fenu {
namespace {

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
      {"./a/", "a"},
      {"a/.../b", "a/.../b"},
      {"abc/.", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean(c.in), c.out) << "clean(\"" << c.in << "\")";
    EXPECT_EQ(clean(clean(c.in)), clean(c.in)) << "cleaning twice: " << c.in;
  }
}

TEST(IsUnsafe, AbsoluteAndClimbingNames) {
  for (const char* name : {"/etc/x", "/", "..", "../b", "../.."}) {
    EXPECT_TRUE(is_unsafe(name)) << name;
  }
  for (const char* name : {"..foo", "...", "a/b", ".", "a/..b", "..a/b"}) {
    EXPECT_FALSE(is_unsafe(name)) << name;
  }
}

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

TEST(Parent, DropsTheLastElement) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {{"a", "."}, {"a/b", "a"}, {"x/a/b", "x/a"}, {"/a", "/"}, {"../out/a", "../out"}};
  for (const auto& c : cases) EXPECT_EQ(parent(c.path), c.parent) << c.path;
}

}  // namespace
}  // namespace fenu
