/*
 * Checks the rules for link targets through a table of names and targets, then which names a set
 * of remembered links covers, and last the exact byte at which that set is full. The limits are
 * worked out from the constants of Links, so they follow a change of either one.
 */
#include "extract/link.h"

#include <gtest/gtest.h>

#include <string>

namespace fenu {
namespace {

// The expected reasons are whole messages, so a target refused by the wrong rule fails too. "b/.."
// from "a" would clean to "." and stay inside, yet the earlier name alone gets it refused.
TEST(UnsafeLinkTarget, EachRule) {
  const char* out = "the target leads out of the destination";
  const char* after_name = "\"..\" after a name in the target";
  const struct {
    const char* cleaned;  // the link's name
    const char* target;
    const char* why;  // nullptr: safe
  } cases[] = {
      {"a", "b", nullptr},
      {"a", "./b", nullptr},
      {"a", "b//c/", nullptr},
      {"a", ".", nullptr},
      {"d/a", "..", nullptr},  // the destination itself
      {"d/a", "../b", nullptr},
      {"d/e/a", "../../b/c", nullptr},
      {"d/e/a", "./.././../b", nullptr},
      {"a", "...", nullptr},
      {"a", "..b/c", nullptr},
      {"a", "", "an empty target"},
      {"a", "/etc/passwd", "an absolute target"},
      {"d/a", "//x", "an absolute target"},
      {"a", "..", out},
      {"a", "../x", out},
      {"a", "./../x", out},
      {"d/a", "../..", out},
      {"d/e/a", "../../../b", out},
      {"a", "b/..", after_name},
      {"p/q/t", "s/../../../x", after_name},
      {"d/e/a", "../b/../c", after_name},
      {"d/a", "./b/./../c", after_name},
  };
  for (const auto& c : cases) {
    const auto why = unsafe_link_target(c.cleaned, c.target);
    EXPECT_EQ(why.value_or("(safe)"), c.why ? c.why : "(safe)") << c.cleaned << " -> " << c.target;
  }
}

TEST(Links, CoverTheirNamesAndWhatIsUnderThem) {
  Links links;
  // With nothing remembered the lookup returns before it hashes anything.
  EXPECT_EQ(links.covering("a"), std::nullopt);
  links.remember("a");
  // Only the full name is remembered: its parents "p" and "p/q" stay uncovered, and so does
  // "p/q/st", which shares the bytes but has no slash after them.
  links.remember("p/q/s");
  const struct {
    const char* cleaned;
    const char* link;  // nullptr: none
  } cases[] = {
      {"a", "a"},         {"a/b", "a"},           {"a/b/c", "a"},
      {"p/q/s", "p/q/s"}, {"p/q/s/t/u", "p/q/s"}, {"ab", nullptr},
      {"a.b", nullptr},   {"b/a", nullptr},       {"p/q", nullptr},
      {"p", nullptr},     {"p/q/st", nullptr},    {"p/q/t", nullptr},
  };
  for (const auto& c : cases) {
    const auto found = links.covering(c.cleaned);
    EXPECT_EQ(found ? std::string(*found) : "(none)", c.link ? c.link : "(none)") << c.cleaned;
  }
}

// Each link counts its name's bytes and kPerLink more, kMaxBytes in all.
TEST(Links, RememberAtMostTheirBound) {
  Links links;
  const size_t first = 1000;
  // A name of exactly kMaxBytes - kPerLink bytes fills the whole bound, and the bound itself still
  // fits.
  EXPECT_TRUE(links.fits(std::string(Links::kMaxBytes - Links::kPerLink, 'a')));
  EXPECT_FALSE(links.fits(std::string(Links::kMaxBytes - Links::kPerLink + 1, 'a')));
  links.remember(std::string(first, 'f'));
  // kPerLink is taken off twice, once for the link remembered above and once for the one asked
  // about: 1000 + 64 + left + 64 is exactly kMaxBytes. fits() changes nothing, so both checks
  // below start from the same count.
  const size_t left = Links::kMaxBytes - first - 2 * Links::kPerLink;
  EXPECT_TRUE(links.fits(std::string(left, 'b')));
  EXPECT_FALSE(links.fits(std::string(left + 1, 'b')));
}

}  // namespace
}  // namespace fenu
