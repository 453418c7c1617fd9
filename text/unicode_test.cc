/*
 * Pins is_printable and upper_case to expected answers, so that a badly generated table or a
 * broken search shows up. Two tests walk hand-picked cases, many at the edge of a range, a plane
 * or the code space. The last converts two parallel strings with to_utf16 and compares them unit
 * by unit.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf16.h"

namespace fenu::text {
namespace {

// Several cases aim at the split by plane: 0x10000 and 0x20000 have low half 0, 0x1ffff has low
// half 0xffff, and 0x110000 gives plane 17, which is refused before any table is read.
TEST(IsPrintable, Categories) {
  const struct {
    char32_t c;
    bool printable;
    const char* what;
  } cases[] = {
      {' ', true, "space"},
      {'~', true, "last printable ASCII"},
      {0x7f, false, "delete"},
      {0x0301, true, "combining acute accent: a mark"},
      {0x4e00, true, "inside a CJK range given by first and last"},
      {0x20ac, true, "euro sign"},
      {0x3000, false, "ideographic space: a separator"},
      {0xe000, false, "private use"},
      {0x0378, false, "unassigned"},
      {0x10000, true, "first code point of plane 1, a letter"},
      {0x1f600, true, "emoji"},
      {0x1ffff, false, "last of plane 1, a noncharacter"},
      {0x20000, true, "first of plane 2, CJK extension B"},
      {0x2a6df, true, "its last"},
      // The table follows Unicode 15.1: what it added is printed as it is.
      {0x2ffc, true, "ideographic description character, new in 15.1"},
      {0x2ebf0, true, "first of CJK extension I, new in 15.1"},
      {0x2ee5d, true, "its last"},
      {0x2ee5e, false, "just past it, unassigned"},
      {0xe0001, false, "language tag: a format character"},
      {0xe0100, true, "variation selector: a mark"},
      {0xf0000, false, "private use, plane 15"},
      {0x110000, false, "past the last code point"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong case, each by its
  // description.
  for (const auto& c : cases) EXPECT_EQ(is_printable(c.c), c.printable) << c.what;
}

// Unicode's simple mapping, one unit at a time: what the build's payload
// check and the Windows executable both compare names by.
TEST(UpperCase, FollowsUnicodesSimpleMapping) {
  // The distances go both ways and vary widely: 0x00ff to 0x0178 adds 121, while 0x1fbe to 0x0399
  // subtracts 7205.
  const struct {
    char16_t unit, upper;
    const char* what;
  } cases[] = {
      {u'a', u'A', "ASCII"},
      {u'z', u'Z', "its last letter"},
      {u'A', u'A', "already upper case"},
      {u'@', u'@', "not a letter"},
      {u'{', u'{', "just past z"},
      {0x00e9, 0x00c9, "e acute"},
      {0x00df, 0x00df, "sharp s: upper case only in full (SS), not in one unit"},
      {0x00ff, 0x0178, "y diaeresis, whose upper case is far away"},
      {0x0101, 0x0100, "a run of pairs, stride 2: its first"},
      {0x012f, 0x012e, "and its last"},
      {0x0100, 0x0100, "between them, upper case already"},
      {0x0142, 0x0141, "l stroke"},
      {0x0141, 0x0141, "L stroke, whose low byte is A's"},
      {0x00b5, 0x039c, "micro sign, to capital mu"},
      {0x0131, u'I', "dotless i"},
      {0x017f, u'S', "long s"},
      {0x01c5, 0x01c4, "a title-case digraph"},
      {0x03c2, 0x03a3, "final sigma"},
      {0x03c3, 0x03a3, "sigma"},
      {0x1e9b, 0x1e60, "long s with dot above"},
      {0x1fbe, 0x0399, "Greek prosgegrammeni"},
      {0x2170, 0x2160, "a small Roman numeral"},
      {0xff41, 0xff21, "a fullwidth letter"},
      {0xd801, 0xd801, "a high surrogate"},
      {0xdc28, 0xdc28, "a low surrogate (U+10428's)"},
      {0xffff, 0xffff, "the last unit"},
      {0x0000, 0x0000, "the first"},
  };
  for (const auto& c : cases) EXPECT_EQ(upper_case(c.unit), c.upper) << c.what;
}

// Whole alphabets, each small letter against its capital, and each capital
// against itself: a table that lost or shifted a run breaks a pair.
TEST(UpperCase, WholeAlphabets) {
  // Each letter here is below 0x10000 and so becomes one unit, which keeps index i on the same
  // letter in both strings. The last pair is Georgian, U+10D0 and U+1C90.
  const std::u16string lower = to_utf16(
      "abcdefghijklmnopqrstuvwxyz\xc3\xa0\xc3\xa1\xc3\xa2\xc3\xa6\xc3\xb8"
      "\xce\xb1\xce\xb2\xce\xb3\xcf\x89\xd0\xb0\xd0\xb1\xd1\x8f\xd5\xa1\xe1\x83\x90");
  const std::u16string upper = to_utf16(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xc3\x80\xc3\x81\xc3\x82\xc3\x86\xc3\x98"
      "\xce\x91\xce\x92\xce\x93\xce\xa9\xd0\x90\xd0\x91\xd0\xaf\xd4\xb1\xe1\xb2\x90");
  // ASSERT ends the test here on a mismatch, since the loop indexes both strings by the length of
  // lower.
  ASSERT_EQ(lower.size(), upper.size());
  for (size_t i = 0; i < lower.size(); i++) {
    EXPECT_EQ(upper_case(lower[i]), upper[i]) << i;
    EXPECT_EQ(upper_case(upper[i]), upper[i]) << i;
  }
}

}  // namespace
}  // namespace fenu::text
