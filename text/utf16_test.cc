#include "text/utf16.h"

#include <gtest/gtest.h>

namespace fenu::text {
namespace {

TEST(Utf16, RoundTrips) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"plain/ascii", u"plain/ascii"},
      {"donn\xc3\xa9"
       "es",
       u"donn\u00e9es"},
      {"\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
      {"\xf0\x9f\x98\x80", u"\U0001f600"},  // a surrogate pair
      {"\xf4\x8f\xbf\xbf", u"\U0010ffff"},
      {"\xed\xa0\x80x", std::u16string(u"\xd800") + u"x"},  // a lone surrogate, kept
      // Every length's first and last code point, and the surrogates' ends.
      {"\x7f", u"\u007f"},
      {"\xc2\x80", u"\u0080"},
      {"\xdf\xbf", u"\u07ff"},
      {"\xe0\xa0\x80", u"\u0800"},
      {"\xef\xbf\xbf", u"\uffff"},
      {"\xf0\x90\x80\x80", u"\U00010000"},
      {"\xed\x9f\xbf", u"\ud7ff"},
      {"\xee\x80\x80", u"\ue000"},
      {"\xed\xaf\xbf", std::u16string(1, char16_t{0xdbff})},
      {"\xed\xb0\x80", std::u16string(1, char16_t{0xdc00})},
      {"\xed\xbf\xbf", std::u16string(1, char16_t{0xdfff})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(to_utf8(c.utf16), c.utf8) << c.utf8;
    EXPECT_EQ(utf16_length(c.utf8), c.utf16.size()) << c.utf8;
  }
}

TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(to_utf16("a\xff"
                     "b"),
            u"a\ufffdb");
  EXPECT_EQ(to_utf16("\xc3"), u"\ufffd");
  EXPECT_EQ(to_utf16("\xc0\xaf"), u"\ufffd\ufffd");                      // overlong
  EXPECT_EQ(to_utf16("\xf4\x90\x80\x80"), u"\ufffd\ufffd\ufffd\ufffd");  // past U+10FFFF
}

// What the Windows executable counts against the system's longest path
// before it makes anything: exactly as many units as the name becomes.
TEST(Utf16, LengthCountsUnitsWithoutMakingThem) {
  for (const std::string utf8 : {"a\xff"
                                 "b",
                                 "\xc3", "\xc0\xaf", "\xf4\x90\x80\x80", "\xf0\x9f\x98",
                                 "\xf0\x9f\x98\x80\xf0\x9f\x98\x81x"}) {
    EXPECT_EQ(utf16_length(utf8), to_utf16(utf8).size()) << utf8;
  }
  // Emoji, two units each: 16,384 of them are 32,768 units, one over the limit.
  std::string emoji;
  for (int i = 0; i < 16384; i++) emoji += "\xf0\x9f\x98\x80";
  EXPECT_EQ(utf16_length(emoji), 32768u);
}

}  // namespace
}  // namespace fenu::text
