/*
 * Checks which source packages decide_sources carries under each Carry setting, how the notices
 * word the outcome, and how apt's output is read. Three lists of linked packages are the shared
 * input: their decisions are compared as sets of name and version, or handed to sources_section.
 * Licence texts and apt output are tested on literals of their own. The notices are searched for
 * fragments, so wording outside those can change without failing a test.
 */
#include "decide/sources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fenu::decide {
namespace {

// What real links take, by source package, as the notices list them: the
// native artifact, a cross-built one (its C library packaged by
// cross-toolchain-base from glibc), and a Windows one.
using Linked = std::vector<LinkedSource>;
// No package here was built from another, so each decision is about a linked package itself.
const Linked kNative = {
    {{"gcc-12", "12.2.0-14+deb12u1"}, {}},
    {{"glibc", "2.36-9+deb12u15"}, {}},
    {{"libisal", "2.30.0-5"}, {}},
};
// gcc-12 12.2.0-14 stands under two of the packages, which the test of deciding once relies on.
// zlib has to stay last, because that test adds to the last entry as zlib's.
const Linked kCross = {
    {{"cross-toolchain-base", "66"},
     {{"binutils", "2.40-2"}, {"linux", "6.1.4-1"}, {"gcc-12", "12.2.0-14"}, {"glibc", "2.36-8"}}},
    {{"gcc-12-cross", "15"}, {{"gcc-12", "12.2.0-14"}}},
    {{"zlib", "1:1.2.13.dfsg-1"}, {}},
};
// kRequired expects nothing carried from this list, while kAll expects its three packages and the
// gcc-12 one of them was built from.
const Linked kWindows = {
    {{"gcc-mingw-w64", "25.2"}, {{"gcc-12", "12.2.0-14+deb12u1"}}},
    {{"libz-mingw-w64", "1.2.13+dfsg-1"}, {}},
    {{"mingw-w64", "10.0.0-3"}, {}},
};

// The set drops order and repeats, so a package decided twice would not show here;
// EachSourcePackageDecidedOnce counts them instead.
std::set<std::string> carried(const Linked& linked, Carry carry) {
  std::set<std::string> out;
  for (const SourceDecision& d : decide_sources(linked, carry)) {
    if (d.carried) out.insert(name_version(d.package));
  }
  return out;
}

TEST(Sources, CarriesWhatTheLicencesAskFor) {
  using Set = std::set<std::string>;
  struct Case {
    std::string_view name;
    Linked linked;
    Carry carry;
    Set carried;
  };
  // kAll does not mean everything named: for kCross it expects five of the seven distinct
  // packages, leaving out binutils and linux, which appear only as built from. gcc-12 is also only
  // built from, yet is expected.
  const Case cases[] = {
      {"native", kNative, Carry::kRequired, {"glibc 2.36-9+deb12u15"}},
      {"native, all",
       kNative,
       Carry::kAll,
       {"gcc-12 12.2.0-14+deb12u1", "glibc 2.36-9+deb12u15", "libisal 2.30.0-5"}},
      {"native, none", kNative, Carry::kOff, {}},
      // The cross toolchain's C library is glibc's, built by the scripts of
      // cross-toolchain-base: both. What it was built with is not linked.
      {"cross", kCross, Carry::kRequired, {"cross-toolchain-base 66", "glibc 2.36-8"}},
      {"cross, all",
       kCross,
       Carry::kAll,
       {"cross-toolchain-base 66", "gcc-12 12.2.0-14", "gcc-12-cross 15", "glibc 2.36-8",
        "zlib 1:1.2.13.dfsg-1"}},
      {"windows", kWindows, Carry::kRequired, {}},
      {"windows, all",
       kWindows,
       Carry::kAll,
       {"gcc-12 12.2.0-14+deb12u1", "gcc-mingw-w64 25.2", "libz-mingw-w64 1.2.13+dfsg-1",
        "mingw-w64 10.0.0-3"}},
      {"a package of unknown terms",
       {{{"libfoo", "1.0-1"}, {}}},
       Carry::kRequired,
       {"libfoo 1.0-1"}},
      {"a packaging of what is not known",
       {{{"gcc-12-cross", "15"}, {}}},
       Carry::kRequired,
       {"gcc-12-cross 15"}},
      {"a packaging of what asks nothing",
       {{{"gcc-12-cross", "15"}, {{"gcc-12", "12.2.0-14"}}}},
       Carry::kRequired,
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(carried(c.linked, c.carry), c.carried) << c.name;
}

TEST(Sources, EachSourcePackageDecidedOnce) {
  Linked linked = kCross;
  // This names glibc 2.36-8 under a second package, as gcc-12 already was, so either count below
  // would be 2 if repeats were kept.
  linked.back().built_from.push_back({"glibc", "2.36-8"});  // zlib, as if
  std::vector<SourceDecision> decisions = decide_sources(linked, Carry::kRequired);
  std::multiset<std::string> names;
  for (const SourceDecision& d : decisions) names.insert(name_version(d.package));
  EXPECT_EQ(names.count("gcc-12 12.2.0-14"), 1u);
  EXPECT_EQ(names.count("glibc 2.36-8"), 1u);
  // What it was built with is named, and why it is not carried.
  for (const SourceDecision& d : decisions) {
    if (d.package.name == "binutils") {
      EXPECT_FALSE(d.carried);
      EXPECT_EQ(d.into, "cross-toolchain-base 66");
    }
  }
}

TEST(Sources, TheNoticesSayWhereEachSourceIs) {
  SourcePackage glibc{"glibc", "2.36-9+deb12u15"};
  // Only glibc needs an entry, being the one package of kNative carried under kRequired. The sizes
  // of four and eight digits show the grouping with one comma and with two.
  std::map<SourcePackage, std::vector<DscFile>> files = {
      {glibc,
       {{"glibc_2.36-9+deb12u15.dsc", 9765, std::string(64, 'a')},
        {"glibc_2.36.orig.tar.xz", 19363988, std::string(64, 'b')}}}};
  OwnSource own{"0123", "fenu-src-0123-source.tar.gz", "", ""};
  std::string text =
      sources_section(own, decide_sources(kNative, Carry::kRequired), files, Carry::kRequired);
  EXPECT_NE(
      text.find("glibc 2.36-9+deb12u15 (LGPL-2.1-or-later): carried, in sources/\n"
                "  sources/glibc_2.36-9+deb12u15.dsc  9,765 bytes  SHA-256 " +
                std::string(64, 'a') + "\n  sources/glibc_2.36.orig.tar.xz  19,363,988 bytes"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("gcc-12 12.2.0-14+deb12u1 (GPL-3.0-or-later WITH GCC-exception-3.1): not "
                      "carried (apt-get source gcc-12=12.2.0-14+deb12u1)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("fenu-src, commit 0123: fenu-src-0123-source.tar.gz, published with it\n"),
            std::string::npos);
  // An empty patch must leave no mention of uncommitted changes.
  EXPECT_EQ(text.find("not committed"), std::string::npos) << text;

  own.patch = "fenu-src-0123-uncommitted.patch";
  own.url = "https://example.org/fenu-src";
  // With kOff nothing is carried, so the file map can be empty. glibc's licence still asks for its
  // source, and the notice has to say so.
  text = sources_section(own, decide_sources(kNative, Carry::kOff), {}, Carry::kOff);
  EXPECT_NE(text.find("fenu-src-0123-source.tar.gz, published with it and at "
                      "https://example.org/fenu-src\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("built: fenu-src-0123-uncommitted.patch (git apply it"), std::string::npos)
      << text;
  EXPECT_NE(text.find("glibc 2.36-9+deb12u15 (LGPL-2.1-or-later): NOT carried, though its "
                      "licence asks for it"),
            std::string::npos)
      << text;
}

TEST(Sources, LicenceTextsUnderEveryNameThatLedToThem) {
  // The second text lacks a final newline, and the last check expects one to be added.
  std::string text = licences_section({{{"GPL", "GPL-3"}, "GNU GENERAL PUBLIC LICENSE\n"},
                                       {{"LGPL-2.1"}, "no newline at its end"}});
  EXPECT_NE(text.find("\nLicence text: /usr/share/common-licenses/GPL "
                      "/usr/share/common-licenses/GPL-3\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("---\nGNU GENERAL PUBLIC LICENSE\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("---\nno newline at its end\n")) << text;
}

TEST(Sources, ReadsWhatAptSaysOfAPackagesFiles) {
  // The first two lines are chatter to skip. The NOTICE holds quoted words too, but not at its
  // start, so a quote within a line does not make it a file's.
  constexpr std::string_view output =
      "Reading package lists...\n"
      "NOTICE: 'glibc' packaging is maintained in the 'Git' version control system at:\n"
      "'http://deb.debian.org/debian/pool/main/g/glibc/glibc_2.36-8.dsc' glibc_2.36-8.dsc 9729 "
      "SHA256:6004f64f66a4ba78ed5dffaca842061717de8b02f42085d093ae8439a4285754\n"
      "'http://deb.debian.org/debian/pool/main/g/glibc/glibc_2.36.orig.tar.xz' "
      "glibc_2.36.orig.tar.xz 19363988 "
      "SHA256:A543C02070D46CCAF866957EFD13F10C924DAA74C86A90A0254DB09A92A708EE\n";
  auto files = parse_print_uris(output);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].name, "glibc_2.36-8.dsc");
  EXPECT_EQ((*files)[0].uri, "http://deb.debian.org/debian/pool/main/g/glibc/glibc_2.36-8.dsc");
  EXPECT_EQ((*files)[1].size, 19363988u);
  EXPECT_EQ((*files)[1].sha256, "a543c02070d46ccaf866957efd13f10c924daa74c86a90a0254db09a92a708ee");
  // A quoted URI with a digest of another kind is an error, not chatter to skip. The next input
  // has a well-formed digest, so its size is what gets refused.
  EXPECT_FALSE(
      parse_print_uris("'http://x/a.dsc' a.dsc 10 MD5Sum:0123456789abcdef0123456789abcdef\n"));
  EXPECT_FALSE(parse_print_uris("'http://x/a.dsc' a.dsc ten SHA256:" + std::string(64, 'a')));
}

}  // namespace
}  // namespace fenu::decide
