#include "decide/licences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decide/testdata.h"

namespace fenu::decide {
namespace {

TEST(Licences, TermsOfEachSourcePackage) {
  struct Case {
    std::string_view source;
    Terms terms;
  };
  // The near misses each fail differently: "gcc-" and "gcc-defaults" lack the digits, "zlib-ng"
  // and "glibc-ports" have a suffix their entries do not allow, and "cross-toolchain-base-" has a
  // dash with nothing after it.
  const Case cases[] = {
      {"glibc", Terms::kSource},
      {"gcc-12", Terms::kNotice},
      {"gcc-14", Terms::kNotice},
      {"gcc-12-cross", Terms::kPackaging},
      {"gcc-12-cross-mipsen", Terms::kPackaging},
      {"gcc-14-cross-ports", Terms::kPackaging},
      {"cross-toolchain-base", Terms::kPackaging},
      {"cross-toolchain-base-ports", Terms::kPackaging},
      {"gcc-mingw-w64", Terms::kPackaging},
      {"zlib", Terms::kNotice},
      {"libz-mingw-w64", Terms::kNotice},
      {"libisal", Terms::kNotice},
      {"mingw-w64", Terms::kNotice},
      {"binutils", Terms::kNotLinked},
      {"binutils-mingw-w64", Terms::kNotLinked},
      {"linux", Terms::kNotLinked},
      // Not in the table, near as some are: their source is carried.
      {"libfoo", Terms::kSource},
      {"gcc-", Terms::kSource},
      {"gcc-defaults", Terms::kSource},
      {"glibc-ports", Terms::kSource},
      {"zlib-ng", Terms::kSource},
      {"linux-signed-amd64", Terms::kSource},
      {"cross-toolchain-base-", Terms::kSource},
  };
  for (const Case& c : cases) {
    SourceTerms terms = terms_of(c.source);
    EXPECT_EQ(terms.terms, c.terms) << c.source;
    // The reason is a sentence for the notices, so the fallback must supply one as well.
    EXPECT_FALSE(terms.why.empty()) << c.source;
  }
  EXPECT_EQ(terms_of("glibc").licence, "LGPL-2.1-or-later");
  // "libfoo" and "glibc" are both kSource; the wording is what shows that the first came from the
  // fallback.
  EXPECT_NE(terms_of("libfoo").why.find("not known"), std::string_view::npos);
}

std::string copyright(const std::string& source) {
  return fixtures::fixture("copyright/" + source);
}

// Debian's own copyright files, as the packages of the link install them.
TEST(Licences, TextsDebiansCopyrightFilesReferTo) {
  using Names = std::vector<std::string>;
  // The whole vector is compared, so the expected names must be in sorted order without repeats:
  // "GPL" comes before "GPL-2".
  EXPECT_EQ(licence_references(copyright("glibc")), (Names{"GPL-2", "LGPL-2.1"}));
  EXPECT_EQ(licence_references(copyright("gcc-12")),
            (Names{"Artistic", "GFDL-1.2", "GPL", "GPL-2", "GPL-3", "LGPL"}));
  EXPECT_EQ(licence_references(copyright("mingw-w64")),
            (Names{"GPL-2", "GPL-3", "LGPL-2", "LGPL-2.1"}));
  EXPECT_EQ(licence_references(copyright("libz-mingw-w64")), (Names{"GPL-2"}));
  EXPECT_EQ(licence_references(copyright("zlib")), Names{});
  EXPECT_EQ(licence_references(copyright("libisal")), Names{});
}

TEST(Licences, AReferenceEndsWhereItsNameDoes) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string_view text;
    Names names;
  };
  // A quote, a comma, a space and a newline end a name; a final full stop is trimmed, but a "+" is
  // kept, as in "GPL-2+". The repeated GPL-3 must come out once.
  const Case cases[] = {
      {"in `/usr/share/common-licenses/GPL-2'.", {"GPL-2"}},
      {"in /usr/share/common-licenses/LGPL-2.1.", {"LGPL-2.1"}},
      {"see /usr/share/common-licenses/Apache-2.0, and", {"Apache-2.0"}},
      {"/usr/share/common-licenses/GPL-3\n/usr/share/common-licenses/GPL-3", {"GPL-3"}},
      {"/usr/share/common-licenses/GPL-2+ or later", {"GPL-2+"}},
      {"the directory /usr/share/common-licenses/ holds them", {}},
      {"/usr/share/common-licenses/-", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(licence_references(c.text), c.names) << c.text;
}

// The last expectation shows that the GPL 3 is complete by itself, so following the relation ends
// after one step.
TEST(Licences, TheLgpl3IsIncompleteWithoutTheGpl3) {
  EXPECT_EQ(incorporated_licences("LGPL-3"), (std::vector<std::string_view>{"GPL-3"}));
  EXPECT_TRUE(incorporated_licences("LGPL-2.1").empty());
  EXPECT_TRUE(incorporated_licences("GPL-3").empty());
}

}  // namespace
}  // namespace fenu::decide
