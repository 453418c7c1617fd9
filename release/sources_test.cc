/*
 * Checks the parsers, the carry decisions and the notice text on literal strings, with no package
 * tool run. Three sample notices feed most of the decision tests: parse_notices_contents reads
 * them, decide_sources judges them, and the results are compared as "NAME VERSION" strings. The
 * expected sets also depend on the licence terms that terms_of gives for these package names, so a
 * change to those terms can fail tests here. Results are asserted before they are dereferenced in
 * the tests that go on to look inside them.
 */
#include "release/sources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fenu::release {
namespace {

// The contents of real notices, as the build writes them: the native
// artifact, a cross-built one (its C library packaged by
// cross-toolchain-base from glibc), and a Windows one.
constexpr std::string_view kNative =
    "Notices for fenu-src-2.2.16-x86_64-linux\n\n"
    "Contents:\n"
    "  fenu-src (MIT)\n"
    "  gcc-12 12.2.0-14+deb12u1: libstdc++-12-dev 12.2.0-14+deb12u1, libgcc-12-dev "
    "12.2.0-14+deb12u1\n"
    "  glibc 2.36-9+deb12u15: libc6-dev 2.36-9+deb12u15\n"
    "  libisal 2.30.0-5: libisal (built here from this source)\n"
    "\n-----\nfenu-src\n";
// Holds the harder forms: several packages on one "built from" line, gcc-12 at one version under
// two packages, and an epoch in zlib's version. EachSourcePackageDecidedOnce relies on zlib being
// last and on the blank line at the end.
constexpr std::string_view kCross =
    "Contents:\n"
    "  fenu-src (MIT)\n"
    "  cross-toolchain-base 66: libc6-dev-arm64-cross 2.36-8cross1\n"
    "    built from binutils 2.40-2, linux 6.1.4-1, gcc-12 12.2.0-14, glibc 2.36-8\n"
    "  gcc-12-cross 15: libstdc++-12-dev-arm64-cross 12.2.0-14cross1, libgcc-12-dev-arm64-cross "
    "12.2.0-14cross1\n"
    "    built from gcc-12 12.2.0-14\n"
    "  zlib 1:1.2.13.dfsg-1: zlib1g-dev 1:1.2.13.dfsg-1\n"
    "\n";
// Nothing in this one asks for its source, so it gives the empty set under kRequired although it
// links three packages.
constexpr std::string_view kWindows =
    "Contents:\n"
    "  fenu-src (MIT)\n"
    "  gcc-mingw-w64 25.2: gcc-mingw-w64-x86-64-posix 12.2.0-14+deb12u1+25.2+b1\n"
    "    built from gcc-12 12.2.0-14+deb12u1\n"
    "  libz-mingw-w64 1.2.13+dfsg-1: libz-mingw-w64-dev 1.2.13+dfsg-1\n"
    "  mingw-w64 10.0.0-3: mingw-w64-x86-64-dev 10.0.0-3\n"
    "\n";

// Three packages from four two-space entries shows that the project's own line is left out.
TEST(Sources, ReadsTheNoticesContents) {
  auto cross = parse_notices_contents(kCross);
  ASSERT_TRUE(cross) << cross.error().message;
  ASSERT_EQ(cross->size(), 3u);
  EXPECT_EQ((*cross)[0].package, (SourcePackage{"cross-toolchain-base", "66"}));
  EXPECT_EQ((*cross)[0].built_from, (std::vector<SourcePackage>{{"binutils", "2.40-2"},
                                                                {"linux", "6.1.4-1"},
                                                                {"gcc-12", "12.2.0-14"},
                                                                {"glibc", "2.36-8"}}));
  EXPECT_EQ((*cross)[1].built_from, (std::vector<SourcePackage>{{"gcc-12", "12.2.0-14"}}));
  // The epoch's colon must not be taken for the one that ends the version.
  EXPECT_EQ((*cross)[2].package, (SourcePackage{"zlib", "1:1.2.13.dfsg-1"}));
  EXPECT_TRUE((*cross)[2].built_from.empty());

  // Unlike the cross sample, this one has a title before the contents and text after the blank
  // line; a count of three shows neither is read as a package.
  auto native = parse_notices_contents(kNative);
  ASSERT_TRUE(native) << native.error().message;
  ASSERT_EQ(native->size(), 3u);
  EXPECT_EQ((*native)[2].package, (SourcePackage{"libisal", "2.30.0-5"}));
}

TEST(Sources, RefusesNoticesItCannotRead) {
  // In order: no "Contents:" line, a package with no version, a "built from" with no package above
  // it, a "built from" item with no version, and an entry indented by one space.
  const std::string_view cases[] = {
      "Notices with no contents\n",
      "Contents:\n  fenu-src (MIT)\n  glibc: libc6-dev 2.36\n\n",
      "Contents:\n    built from glibc 2.36-8\n\n",
      "Contents:\n  glibc 2.36-8: libc6-dev 2.36-8\n    built from glibc\n\n",
      "Contents:\n glibc 2.36-8: libc6-dev 2.36-8\n\n",
  };
  for (std::string_view text : cases) EXPECT_FALSE(parse_notices_contents(text)) << text;
}

TEST(Sources, ReadsBuiltUsing) {
  auto four = parse_built_using(
      "binutils (= 2.40-2), linux (= 6.1.4-1), gcc-12 (= 12.2.0-14), glibc (= 2.36-8)");
  ASSERT_TRUE(four) << four.error().message;
  EXPECT_EQ(four->size(), 4u);
  EXPECT_EQ(four->back(), (SourcePackage{"glibc", "2.36-8"}));
  // A field of blanks succeeds with an empty list, which is a different answer from an error.
  auto none = parse_built_using("  ");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Another relation, no version at all, an empty version, and no name: each breaks a different
  // part of NAME (= VERSION).
  for (std::string_view field : {"glibc (>= 2.36)", "glibc", "glibc (= )", "(= 1)"}) {
    EXPECT_FALSE(parse_built_using(field)) << field;
  }
}

// Runs notices through parsing and decision and keeps the carried packages only. Being a set, the
// result says nothing of order or of repeats; EachSourcePackageDecidedOnce counts those.
std::set<std::string> carried(std::string_view notices, Carry carry) {
  auto linked = parse_notices_contents(notices);
  EXPECT_TRUE(linked) << linked.error().message;
  std::set<std::string> out;
  for (const SourceDecision& d : decide_sources(*linked, carry)) {
    if (d.carried) out.insert(shown(d.package));
  }
  return out;
}

TEST(Sources, CarriesWhatTheLicencesAskFor) {
  using Set = std::set<std::string>;
  struct Case {
    std::string_view name;
    std::string_view notices;
    Carry carry;
    Set carried;
  };
  // Each kind of notices is tried under kRequired and kAll, and the native one under kOff too.
  // Binutils and linux are missing even from "cross, all", because kAll still leaves out packages
  // whose terms are kNotLinked. The last three cases pin the less obvious defaults: an unknown
  // package is carried, and a packaging source is carried when it names nothing it was built from,
  // but not when all it names asks for nothing.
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
       "Contents:\n  libfoo 1.0-1: libfoo-dev 1.0-1\n\n",
       Carry::kRequired,
       {"libfoo 1.0-1"}},
      {"a packaging of what is not known",
       "Contents:\n  gcc-12-cross 15: libgcc 1\n\n",
       Carry::kRequired,
       {"gcc-12-cross 15"}},
      {"a packaging of what asks nothing",
       "Contents:\n  gcc-12-cross 15: libgcc 1\n    built from gcc-12 12.2.0-14\n\n",
       Carry::kRequired,
       {}},
  };
  // The case's name is printed on failure, as the sets alone would not tell which row was wrong.
  for (const Case& c : cases) EXPECT_EQ(carried(c.notices, c.carry), c.carried) << c.name;
}

// The sample already names gcc-12 twice; the inserted line makes glibc a repeat as well, this time
// across packages with another one between them.
TEST(Sources, EachSourcePackageDecidedOnce) {
  std::string text(kCross);
  // The text ends with a package line's newline and then the blank line's. Inserting before the
  // last character puts the new line directly under zlib; appended at the very end, it would fall
  // after the blank line and not be read.
  text.insert(text.size() - 1, "    built from glibc 2.36-8\n");  // zlib, as if
  auto linked = parse_notices_contents(text);
  ASSERT_TRUE(linked);
  std::vector<SourceDecision> decisions = decide_sources(*linked, Carry::kRequired);
  // A multiset, because a set would merge the repeats this test looks for.
  std::multiset<std::string> names;
  for (const SourceDecision& d : decisions) names.insert(shown(d.package));
  EXPECT_EQ(names.count("gcc-12 12.2.0-14"), 1u);
  EXPECT_EQ(names.count("glibc 2.36-8"), 1u);
  // What it was built with is named, and why it is not carried.
  for (const SourceDecision& d : decisions) {
    if (d.package.name == "binutils") {
      EXPECT_FALSE(d.carried);
      // The package built from it is named with its version, in the form shown gives.
      EXPECT_EQ(d.into, "cross-toolchain-base 66");
    }
  }
}

// Writes the section twice from the same notices, first with glibc carried and no patch, then with
// kOff and a patch, so both wordings of each part are seen.
TEST(Sources, TheNoticesSayWhereEachSourceIs) {
  auto linked = parse_notices_contents(kNative);
  ASSERT_TRUE(linked);
  SourcePackage glibc{"glibc", "2.36-9+deb12u15"};
  // Only glibc has files, as it is the only package here carried under kRequired. The sizes have
  // four and eight digits, to show one comma and two.
  std::map<SourcePackage, std::vector<DscFile>> files = {
      {glibc,
       {{"glibc_2.36-9+deb12u15.dsc", 9765, std::string(64, 'a')},
        {"glibc_2.36.orig.tar.xz", 19363988, std::string(64, 'b')}}}};
  OwnSource own{"0123", "fenu-src-0123-source.tar.gz", ""};
  std::string text =
      sources_section(own, decide_sources(*linked, Carry::kRequired), files, Carry::kRequired);
  EXPECT_NE(
      text.find("glibc 2.36-9+deb12u15 (LGPL-2.1-or-later): carried, in sources/\n"
                "  sources/glibc_2.36-9+deb12u15.dsc  9,765 bytes  SHA-256 " +
                std::string(64, 'a') + "\n  sources/glibc_2.36.orig.tar.xz  19,363,988 bytes"),
      std::string::npos)
      << text;
  // This licence does not ask for the source, so the reader is given the apt-get command at the
  // exact version instead.
  EXPECT_NE(text.find("gcc-12 12.2.0-14+deb12u1 (GPL-3.0-or-later WITH GCC-exception-3.1): not "
                      "carried (apt-get source gcc-12=12.2.0-14+deb12u1)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("fenu-src, commit 0123: fenu-src-0123-source.tar.gz\n"), std::string::npos);
  // With an empty patch the paragraph on uncommitted changes must be absent altogether, not
  // printed with a blank file name.
  EXPECT_EQ(text.find("not committed"), std::string::npos) << text;

  own.patch = "fenu-src-0123-uncommitted.patch";
  // The file map is empty because kOff carries nothing. The glibc that was carried above must now
  // get the warning, since its licence asks for its source whatever the setting.
  text = sources_section(own, decide_sources(*linked, Carry::kOff), {}, Carry::kOff);
  EXPECT_NE(text.find("built: fenu-src-0123-uncommitted.patch (git apply it"), std::string::npos)
      << text;
  EXPECT_NE(text.find("glibc 2.36-9+deb12u15 (LGPL-2.1-or-later): NOT carried, though its "
                      "licence asks for it"),
            std::string::npos)
      << text;
}

// Two names for one text must share a single heading, and the text is printed once below it.
TEST(Sources, LicenceTextsUnderEveryNameThatLedToThem) {
  std::string text = licences_section({{{"GPL", "GPL-3"}, "GNU GENERAL PUBLIC LICENSE\n"},
                                       {{"LGPL-2.1"}, "no newline at its end"}});
  EXPECT_NE(text.find("\nLicence text: /usr/share/common-licenses/GPL "
                      "/usr/share/common-licenses/GPL-3\n"),
            std::string::npos)
      << text;
  // The dashes matched before the text are the end of the rule, so this also shows that no blank
  // line comes between them.
  EXPECT_NE(text.find("---\nGNU GENERAL PUBLIC LICENSE\n"), std::string::npos) << text;
  // The second text gains the newline it lacks. The first, which has its own, must not get
  // another.
  EXPECT_TRUE(text.ends_with("---\nno newline at its end\n")) << text;
}

TEST(Sources, ReadsWhatAptSaysOfAPackagesFiles) {
  // The first two lines are messages to be skipped; the second has quotes inside it, but only a
  // quote at the start marks a file. The last digest is in upper case, to show that it comes out
  // in lower.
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
  // A digest of another kind is refused with an error, not passed over, so a file cannot drop out
  // of the list unnoticed.
  EXPECT_FALSE(
      parse_print_uris("'http://x/a.dsc' a.dsc 10 MD5Sum:0123456789abcdef0123456789abcdef\n"));
  // The digest is well formed here, so the size "ten" is the only thing left to refuse.
  EXPECT_FALSE(parse_print_uris("'http://x/a.dsc' a.dsc ten SHA256:" + std::string(64, 'a')));
}

TEST(Sources, WhichPackageOwnsAFile) {
  constexpr std::string_view path = "/usr/lib/x86_64-linux-gnu/libc.a";
  struct Case {
    std::string_view output;
    std::string_view owner;
  };
  // A plain answer with an architecture; diversion lines ahead of a path with two owners, where
  // the first owner is wanted; a longer path that merely begins with the one asked for; and no
  // output at all. The last two give an empty owner.
  const Case cases[] = {
      {"libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a\n", "libc6-dev:amd64"},
      {"diversion by foo from: /usr/lib/x86_64-linux-gnu/libc.a\n"
       "diversion by foo to: /usr/lib/x86_64-linux-gnu/libc.a.real\n"
       "libc6-dev:amd64, other: /usr/lib/x86_64-linux-gnu/libc.a\n",
       "libc6-dev:amd64"},
      {"libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a.old\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(owner_of(c.output, path), c.owner) << c.output;
}

}  // namespace
}  // namespace fenu::release
