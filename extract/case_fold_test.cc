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
      {{"a/b", "a/c/d"}, "A/c/e", "a"},  // the earlier path is the element as first written
      {{"x/Y"}, "x/y/z", "x/Y"},
      {{"\xf0\x90\x90\xa8"}, "\xf0\x90\x90\x80", nullptr},  // U+10428, U+10400: apart
      {{"\xc3\xa9t\xc3\xa9.txt"}, "\xc3\x89T\xc3\x89.TXT", "\xc3\xa9t\xc3\xa9.txt"},  // été, ÉTÉ
      {{"A"}, "\xc5\x81", nullptr},  // A, and L stroke (U+0141): one low byte, two letters
      {{"\xc5\x82"}, "\xc5\x81", "\xc5\x82"},  // l stroke, L stroke
      {{"\xcf\x83.txt"},
       "\xcf\x82.txt",
       "\xcf\x83.txt"},  // sigma, final sigma: both upper-case to one
      {{"\xce\xb1\xce\xb2"}, "\xce\x91\xce\x92", "\xce\xb1\xce\xb2"},  // alpha beta
      {{"\xc3\x9f"}, "SS", nullptr},  // sharp s is one unit, SS two
  };
  for (const auto& c : cases) {
    CaseCollisions seen;
    for (const auto& name : c.before) ASSERT_FALSE(seen.check(name)) << name;
    const auto found = seen.check(c.member);
    if (c.collides_with == nullptr) {
      EXPECT_FALSE(found) << c.member << " collides with " << found.value_or("");
    } else {
      EXPECT_EQ(found.value_or("(none)"), c.collides_with) << c.member;
    }
  }
}

// Past 256 and 65,536 nodes, parents that differ only in a high byte of
// their number are told apart: a/x.txt and b/X.TXT are no case pair, nor
// are their directories, though a and b may be nodes 1 and 257, or 65537.
TEST(CaseCollisions, ParentsAreToldApartByEveryByteOfTheirNumber) {
  for (const int between : {254, 65534}) {
    CaseCollisions seen;
    ASSERT_FALSE(seen.check("a/x.txt"));  // a is node 1, x.txt node 2
    for (int i = 0; i < between; i++) ASSERT_FALSE(seen.check("n" + std::to_string(i)));
    ASSERT_FALSE(seen.check("b"));  // node 257 or 65537: node 1 and a high byte
    ASSERT_EQ(seen.last(), static_cast<uint32_t>(between + 3));
    EXPECT_EQ(seen.check("b/X.TXT").value_or("(none)"), "(none)") << between;
    EXPECT_EQ(seen.check("a/X.TXT").value_or("(none)"), "a/x.txt") << between;
  }
}

// A name of 20,000 elements, and 200 of them each with another last
// element: the record grows with the elements, not with every prefix of
// every name, which would be gigabytes here.
TEST(CaseCollisions, DeepNamesCostTheirElements) {
  CaseCollisions seen;
  std::string deep;
  for (int i = 0; i < 20000; i++) deep += "a/";
  for (int i = 0; i < 200; i++) ASSERT_FALSE(seen.check(deep + std::to_string(i)));
  EXPECT_EQ(seen.check(deep.substr(0, 2000) + "A").value_or("(none)"), deep.substr(0, 2000) + "a");
}

// What a run keeps of a member is its node: the path comes back from it.
TEST(CaseCollisions, NodesGiveThePathsBack) {
  CaseCollisions seen;
  ASSERT_FALSE(seen.check("docs/a/readme"));
  const uint32_t readme = seen.last();
  ASSERT_FALSE(seen.check("docs/b"));
  EXPECT_EQ(seen.path_of(readme), "docs/a/readme");
  EXPECT_EQ(seen.path_of(seen.parent(readme)), "docs/a");
  EXPECT_EQ(seen.path_of(seen.last()), "docs/b");
  EXPECT_EQ(seen.parent(seen.parent(seen.parent(readme))), 0u);
  ASSERT_FALSE(seen.check("docs/a/readme"));  // again: the same node
  EXPECT_EQ(seen.last(), readme);
  EXPECT_EQ(seen.size(), 5u);  // the destination, docs, a, readme, b
}

TEST(CaseCollisions, RemembersOnlyWhatPassed) {
  CaseCollisions seen;
  ASSERT_FALSE(seen.check("a"));
  ASSERT_TRUE(seen.check("A/x"));
  // "A/x" was refused, so "A" was not remembered in place of "a".
  EXPECT_EQ(seen.check("A").value_or("(none)"), "a");
}

// The messages are the Windows executable's, and the build's payload check
// gives them word for word.
TEST(WindowsNames, MessagesNameTheMember) {
  WindowsNames names;
  ASSERT_TRUE(names.check("./README", "README"));
  auto r = names.check("docs/../Readme", "Readme");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            R"(archive path "docs/../Readme" differs only in letter case from "README", written )"
            "before: both would be one file here");
  r = names.check("a/aux.c", "a/aux.c");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(unsafe archive path "a/aux.c")");
}

// A name of a short (8.3) name's form beside a long name in the same
// directory that Windows may give it as its short name, in either order:
// NTFS would make LONGFI~1.TXT (or LO1A2B~1.TXT) of longfilename.txt,
// wine LONG~LMQ.TXT; one member would land on the other's file.
TEST(WindowsNames, ShortNameFormsBesideLongNames) {
  const struct {
    const char* first;
    const char* second;
    bool refused;
  } cases[] = {
      {"longfilename.txt", "LONG~LMQ.TXT", true},
      {"longfilename.txt", "longfi~1.txt", true},
      {"LONGFI~1.TXT", "longfilename.txt", true},  // the other order
      {"longfilename.txt", "LO1A2B~1.TXT", true},
      {"docs/verylongdirectoryname/a", "docs/VERYLO~1/b", true},  // directories too
      {".gitignore-long", "GITIGN~1", true},                      // a leading dot dropped
      {"a long name.txt", "ALONGN~1.TXT", true},                  // spaces make it long
      {"longfilename.txt", "LONG~LMQ.C", false},                  // another extension
      {"longfilename.txt", "XONG~LMQ.TXT", false},                // another first letter
      {"longfilename.txt", "docs/LONG~LMQ.TXT", false},           // another directory
      {"long.txt", "LONG~1.TXT", false},                          // long.txt is a short name
      {"longfilename.txt", "LONG~.TXT", false},                   // no short name's form
      {"longfilename.txt", "L~1.TXT", true},
      {"longfilename.txt", "LONGFILENAME~1.TXT", false},  // too long to be one
  };
  for (const auto& c : cases) {
    WindowsNames names;
    ASSERT_TRUE(names.check(c.first, c.first)) << c.first;
    auto r = names.check(c.second, c.second);
    EXPECT_EQ(!r, c.refused) << c.first << " then " << c.second;
  }
  WindowsNames names;
  ASSERT_TRUE(names.check("longfilename.txt", "longfilename.txt"));
  auto r = names.check("./LONG~LMQ.TXT", "LONG~LMQ.TXT");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            R"(archive path "./LONG~LMQ.TXT" has the form of a short (8.3) name that Windows may )"
            R"(give "longfilename.txt", written before in its directory: both could be one file )"
            "here");
  WindowsNames reverse;
  ASSERT_TRUE(reverse.check("LONG~LMQ.TXT", "LONG~LMQ.TXT"));
  r = reverse.check("longfilename.txt", "longfilename.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            R"(archive path "longfilename.txt" may be given by Windows the short (8.3) name )"
            R"("LONG~LMQ.TXT", written before in its directory: both could be one file here)");
}

}  // namespace
}  // namespace fenu
