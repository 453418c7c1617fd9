#include "extract/quote.h"

#include <gtest/gtest.h>

namespace fenu {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"a/../../b", R"("a/../../b")"},
      {"", R"("")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"tab\there\nnl\r\a\b\f\v", R"("tab\there\nnl\r\a\b\f\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x1b[31m\x7f", R"("\x1b[31m\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
       "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\""},   // printable, kept
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},   // emoji: a symbol
      {"\xc2\x85", R"("\u0085")"},                    // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                    // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},                // zero width space (format)
      {"\xe2\x80\xa8", R"("\u2028")"},                // line separator
      {"\xef\xbf\xbe", R"("\ufffe")"},                // noncharacter
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},        // language tag (format)
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},        // last code point, unassigned
      {"\xff", R"("\xff")"},                          // not UTF-8
      {"\xc3", R"("\xc3")"},                          // truncated sequence
      {"\xe2\x82x", R"("\xe2\x82x")"},                // broken sequence, then ASCII
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate: the first
      {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},          // and the last
      {"\xed\x9e\xa3", "\"\xed\x9e\xa3\""},           // U+D7A3, a letter below them
      {"\xee\x80\x80", R"("\ue000")"},                // U+E000, above them: private use
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // U+FFFD itself is printable
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace fenu
