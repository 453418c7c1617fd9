#include "extract/case_fold.h"

#include <gtest/gtest.h>

#include <vector>

namespace fenu {
namespace {

TEST(CaseCollisions, FindsNamesThatDifferOnlyInCase) {
  const struct {
    std::vector<std::string> before;  // written first, without a collision
    std::string member;
    const char* collides_with;  // nullptr: none
  } cases[] = {
      {{"README"}, "readme", "README"},
      {{"README"}, "README", nullptr},  // the same name again: rewritten, as on Linux
      {{"docs/a"}, "DOCS/b", "docs"},   // a parent directory
      {{"docs"}, "Docs/x", "docs"},
      {{"a/B/c"}, "a/b", "a/B"},  // a file where a directory was made
      {{"a/b"}, "a/c", nullptr},
      {{"a/b"}, "ab", nullptr},
      {{"x/y/z"}, "x/Y/z", "x/y"},
      {{"caf\xc3\xa9"}, "CAF\xc3\xa9", "caf\xc3\xa9"},
      {{"\xc3\xa9t\xc3\xa9"}, "\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    CaseCollisions seen(fold_ascii);
    for (const auto& name : c.before) ASSERT_FALSE(seen.check(name)) << name;
    const auto found = seen.check(c.member);
    if (c.collides_with == nullptr) {
      EXPECT_FALSE(found) << c.member << " collides with " << found.value_or("");
    } else {
      EXPECT_EQ(found.value_or("(none)"), c.collides_with) << c.member;
    }
  }
}

TEST(CaseCollisions, RemembersOnlyWhatPassed) {
  CaseCollisions seen(fold_ascii);
  ASSERT_FALSE(seen.check("a"));
  ASSERT_TRUE(seen.check("A/x"));
  // "A/x" was refused, so "A" was not remembered in place of "a".
  EXPECT_EQ(seen.check("A").value_or("(none)"), "a");
}

}  // namespace
}  // namespace fenu
