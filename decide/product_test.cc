/*
 * Checks decide_product from end to end by turning its result, a Product or a Refusal, into one
 * text and comparing that with the expected wording. Helpers build the two inputs: in_tree a work
 * tree's changelog, at_ref a ref with its tag looked up and the changelog at its commit, named the
 * settings. The tests then walk through the order of precedence (setting, tag, changelog,
 * fallback), the forms that are refused, and the two checks on file names. Since the messages are
 * compared literally, a change of wording in decide_product must be made here too.
 */
#include "decide/product.h"

#include <gtest/gtest.h>

#include <string>

#include "decide/changelog.h"
#include "decide/changelog_files.h"
#include "decide/tags.h"
#include "decide/testdata.h"
#include "testutil/archives.h"

namespace fenu::decide {
namespace {

using fixtures::fixture;

// What the configuration makes of a decision, as one text: the product
// ("NAME VERSION, DESCRIPTION") and each line it says, or the refusal and
// the settings whose -U it names.
std::string transcript(const std::expected<Product, Refusal>& decided) {
  // A refusal reads "refused -UNAME: text", with one -U for each setting blamed, or "refused:
  // text" when the fault lies in the changelog and there is no setting to clear.
  if (!decided) return fixtures::refused(decided.error());
  std::string out = decided->name + " " + decided->version;
  // Without a description there is no comma after the version. The tests that cut a version out of
  // this text therefore look for a comma or a line break, whichever comes first.
  if (!decided->description.empty()) out += ", " + decided->description;
  // Lines are kept in the order decide_product pushed them: the name's, the version's, the warning
  // about a tag that differs, then the one about a changelog that differs.
  for (const Said& said : decided->said)
    out += (said.warning ? "\nwarning: " : "\n-- ") + said.text;
  return out;
}

// The carried tree's changelog: a fixture of decide/testdata/changelogs,
// or none ("").
Changelog in_tree(const std::string& file) {
  // The reason for having no changelog is set even when a file follows. decide_product starts from
  // it and puts the parser's error in its place if the text's first entry can't be read.
  Changelog changelog{"/t/debian/changelog", std::nullopt, "/t has no debian/changelog"};
  if (!file.empty()) changelog.text = fixture("changelogs/" + file);
  return changelog;
}

// The same at the commit of FENU_GIT_REF `ref`, whose tag is found among
// decide/testdata/tags.txt as the build finds it.
struct AtRef {
  // Has ref and tag filled in already, so a test passes both members straight to decide_product.
  Settings settings;
  Changelog changelog;
};
// Takes the settings by value: the caller's table row stays as it was while ref and tag are added
// to the copy.
AtRef at_ref(Settings settings, const std::string& ref, const std::string& file) {
  // A ref changes the outcome when no version is found: decide_product then refuses, where without
  // a ref it falls back to 2.2.16 with a warning.
  settings.ref = ref;
  // If the lookup gives no value, value() throws and the test fails here, before decide_product is
  // reached.
  settings.tag = tag_of_ref(ref, fixture("tags.txt"), "tags.txt").value();
  Changelog changelog{"debian/changelog at " + ref, std::nullopt, ref + " has no debian/changelog"};
  if (!file.empty()) changelog.text = fixture("changelogs/" + file);
  return {settings, changelog};
}

// An empty name or version means not given, so named("", "3.0") sets the version alone. The
// windows flag stays false and machines empty, which keeps the device name check off and the
// longest file name short.
Settings named(std::string name, std::string version = "") {
  Settings s;
  s.name = std::move(name);
  s.version = std::move(version);
  return s;
}

// The version from a work tree's changelog, as Debian policy reads its
// first entry; the name from its source package; what each says.
TEST(Product, FromATreesChangelog) {
  // No setting and no ref are given here, so the changelog alone decides. A bad version or source
  // package is refused with no -U, as no setting caused it. A missing changelog and one whose
  // first entry can't be read both end in fenu 2.2.16 with a warning, and differ just in the
  // reason quoted.
  const struct {
    // A fixture's name, or "" for a tree without a changelog.
    const char* changelog;
    // The whole transcript, or just "NAME VERSION" where the messages are not the point of the
    // row.
    const char* transcript;
  } rows[] = {
      {"fenu-2.2.16-1",
       "fenu 2.2.16, a desktop OCR application\n"
       "-- FENU_NAME: fenu, the source package /t/debian/changelog names\n"
       "-- FENU_VERSION: 2.2.16, the version /t/debian/changelog names"},
      {"fenu-rc", "fenu 2.2.16-rc1"},
      {"fenu-epoch", "fenu 2.2.15"},
      {"fenu-epoch10", "fenu 2.2.15"},
      {"fenu-stable-update", "fenu 2.2.16"},
      {"fenu-ubuntu", "fenu 2.2.16"},
      {"fenu-native", "fenu 2.2.16"},
      {"fenu-tilde", "fenu 2.2.16~rc1"},
      {"fenu-crlf", "fenu 2.2.16"},
      {"blank-lines-first", "fenu 2.2.14"},
      {"git-buildpackage",
       "git-buildpackage 0.9.39\n"
       "-- FENU_NAME: git-buildpackage, the source package /t/debian/changelog names\n"
       "-- FENU_VERSION: 0.9.39, the version /t/debian/changelog names"},
      {"matrix-synapse-py3", "matrix-synapse-py3 1.98.0"},
      {"fenu-carriage-return",
       "refused: /t/debian/changelog, line 1, names the version \"2.5\\r.9\", which is not "
       "letters, digits and . + ~ - starting with a digit: give the version with "
       "-DFENU_VERSION=..."},
      {"bad-source",
       "refused: /t/debian/changelog, line 1: the source package \"fe$nu\" is not a name of "
       "letters, digits and . _ + -: give the product's name with -DFENU_NAME=..."},
      {"",
       "fenu 2.2.16, a desktop OCR application\n"
       "-- FENU_NAME: fenu, as nothing names the product (/t has no debian/changelog); give its "
       "name with -DFENU_NAME=...\n"
       "warning: Nothing names the version of what is carried: /t has no debian/changelog. The "
       "executables report fenu 2.2.16; give the version with -DFENU_VERSION=..."},
      {"no-parentheses",
       "fenu 2.2.16, a desktop OCR application\n"
       "-- FENU_NAME: fenu, as nothing names the product (/t/debian/changelog, line 1: the first "
       "entry does not start \"SOURCE (VERSION)\": fenu 2.2.16-1 unstable; urgency=medium); give "
       "its name with -DFENU_NAME=...\n"
       "warning: Nothing names the version of what is carried: /t/debian/changelog, line 1: the "
       "first entry does not start \"SOURCE (VERSION)\": fenu 2.2.16-1 unstable; "
       "urgency=medium. The executables report fenu 2.2.16; give the version with "
       "-DFENU_VERSION=..."},
  };
  for (const auto& row : rows) {
    const std::string got = transcript(decide_product(Settings{}, in_tree(row.changelog)));
    // A row that gives the first line alone is about the product it names.
    const std::string want = row.transcript;
    // A one-line row is compared with the text before the first comma or line break: "fenu
    // 2.2.16-rc1, a desktop OCR application..." is cut to "fenu 2.2.16-rc1". Refusals also stand
    // on one line but hold commas of their own, so they are exempt and compared whole.
    EXPECT_EQ(want.find('\n') == std::string::npos && !want.starts_with("refused")
                  ? got.substr(0, got.find_first_of(",\n"))
                  : got,
              want)
        << row.changelog;
  }
}

// Given, the name and the version are the product's, always; the changelog
// still read, and a version it does not name worth a warning.
TEST(Product, GivenSettings) {
  // The rows also show what a given name changes: it adds no FENU_NAME line, and the changelog's
  // source package is no longer checked for its form, so "bad-source" passes with acme. The
  // description follows the final name, not where it came from: fenu given over git-buildpackage's
  // changelog still gets fenu's.
  const struct {
    // Printed when the row fails, to tell which case it was.
    const char* what;
    Settings settings;
    const char* changelog;
    const char* transcript;
  } rows[] = {
      {"a version the changelog does not name", named("", "2.2.16"), "fenu-epoch",
       "fenu 2.2.16, a desktop OCR application\n"
       "-- FENU_NAME: fenu, the source package /t/debian/changelog names\n"
       "-- FENU_VERSION: 2.2.16, as given\n"
       "warning: /t/debian/changelog names version 2.2.15, and FENU_VERSION is 2.2.16: the "
       "executables report 2.2.16."},
      {"the version it names", named("", "2.2.15"), "fenu-epoch",
       "fenu 2.2.15, a desktop OCR application\n"
       "-- FENU_NAME: fenu, the source package /t/debian/changelog names\n"
       "-- FENU_VERSION: 2.2.15, as given"},
      {"a version where no changelog names one", named("", "3.0"), "",
       "fenu 3.0, a desktop OCR application\n"
       "-- FENU_NAME: fenu, as nothing names the product (/t has no debian/changelog); give its "
       "name with -DFENU_NAME=...\n"
       "-- FENU_VERSION: 3.0, as given"},
      {"another product: no description of fenu's", named("acme"), "fenu-2.2.16-1",
       "acme 2.2.16\n-- FENU_VERSION: 2.2.16, the version /t/debian/changelog names"},
      {"its own description", Settings{"acme", "", "a rocket"}, "fenu-2.2.16-1",
       "acme 2.2.16, a rocket\n-- FENU_VERSION: 2.2.16, the version /t/debian/changelog names"},
      {"fenu's own name, given", named("fenu"), "git-buildpackage",
       "fenu 0.9.39, a desktop OCR application\n"
       "-- FENU_VERSION: 0.9.39, the version /t/debian/changelog names"},
      {"a name given beside a changelog's that is none", named("acme"), "bad-source",
       "acme 1.0\n-- FENU_VERSION: 1.0, the version /t/debian/changelog names"},
  };
  for (const auto& row : rows) {
    // The comparison is of whole transcripts, so a warning too many fails as well: version 2.2.15
    // given beside a changelog that names 2.2.15 must say nothing about a difference.
    EXPECT_EQ(transcript(decide_product(row.settings, in_tree(row.changelog))), row.transcript)
        << row.what;
  }
}

// Names and versions go into file names and the program's text: anything
// else is refused, naming the -U that clears it.
TEST(Product, RefusesSettingsOfAnotherForm) {
  // The name is checked before the version and the description, so a sound changelog beside it
  // doesn't matter. Besides characters outside the set, the list has ones allowed later in a name
  // but not first: "-fenu", ".fenu" and "_fenu".
  for (const char* name : {"fe\nnu", "fe;nu", "fe\"nu", "fe$(id)nu", "-fenu", "fe/nu", "fe nu",
                           ".fenu", "_fenu", "fe\\nu"}) {
    // The first 93 characters end at "starting with a", before the message quotes the name, so one
    // expected text serves all the rows.
    EXPECT_EQ(transcript(decide_product(named(name), in_tree("fenu-2.2.16-1"))).substr(0, 93),
              "refused -UFENU_NAME: FENU_NAME must be a name of letters, digits and . _ + -, "
              "starting with a")
        << name;
  }
  // Checks the message's end too: the line break in the name is shown as a backslash and an n, so
  // the message stays on one line.
  EXPECT_EQ(transcript(decide_product(named("fe\nnu"), in_tree(""))),
            "refused -UFENU_NAME: FENU_NAME must be a name of letters, digits and . _ + -, "
            "starting with a letter or digit, not \"fe\\nnu\"");
  // The setting is held to a stricter form than a tag: "v2.2.16" is refused here for not starting
  // with a digit, though the tag v2.2.17 reads as 2.2.17 in FromATag. Nothing is stripped from a
  // given version, so "1:2.2.16" fails on its colon.
  for (const char* version : {"2.2.16\n", "2.2;16", "2.2\"16", "2.$(id)", "v2.2.16", "2.2.16/x",
                              " ", "1:2.2.16", "2.5\r.9"}) {
    EXPECT_EQ(transcript(decide_product(named("", version), in_tree("fenu-2.2.16-1"))),
              "refused -UFENU_VERSION: FENU_VERSION must be a version of letters, digits and . + "
              "~ -, starting with a digit, not \"" +
                  shown(version) + "\"")
        << version;
  }
  // The last two are refused for their first character alone; the others for a quote, a backslash
  // or a line break anywhere in the text, a lone carriage return included.
  for (const char* description :
       {"a \"rocket\"", "back\\slash", "two\nlines", "cr\r", ".TH x", "'roff"}) {
    EXPECT_EQ(transcript(decide_product(Settings{"", "", description}, in_tree("fenu-2.2.16-1"))),
              "refused -UFENU_DESCRIPTION: FENU_DESCRIPTION may not hold a double quote, a "
              "backslash or a line break, nor start with . or '")
        << description;
  }
  // An apostrophe and a dot are fine after the first character. The 30 characters compared are the
  // product's line up to the end of the description.
  EXPECT_EQ(
      transcript(decide_product(Settings{"", "", "it's fine. Really"}, in_tree("fenu-2.2.16-1")))
          .substr(0, 30),
      "fenu 2.2.16, it's fine. Really");
}

// A tag's version, in each of its forms, over what the changelog at its
// commit says; a ref that names no tag as written takes the changelog's.
TEST(Product, FromATag) {
  // A tag may carry the product's name or the changelog's source package as its prefix, since
  // decide_product passes both to tag_version: with FENU_NAME acme and fenu's changelog,
  // acme_2.2.17 and fenu-2.2.17 both give 2.2.17. With neither a tag's version nor a changelog's,
  // the ref is refused, and the hint shows the product's own name (acme-2.2.17).
  const struct {
    // As a user would write FENU_GIT_REF; at_ref finds the tag, if there is one.
    const char* ref;
    Settings settings;
    const char* changelog;
    // The whole transcript; or, where it holds no space, the version alone.
    const char* transcript;
  } rows[] = {
      {"v2.2.17",
       {},
       "fenu-2.2.16-1",
       "fenu 2.2.17, a desktop OCR application\n"
       "-- FENU_NAME: fenu, the source package debian/changelog at v2.2.17 names\n"
       "-- FENU_VERSION: 2.2.17, the version the tag v2.2.17 names\n"
       "warning: debian/changelog at v2.2.17 names version 2.2.16, and the tag v2.2.17 names "
       "2.2.17: the executables report 2.2.17."},
      {"2.2.17", {}, "fenu-2.2.16-1", "2.2.17"},
      {"fenu-2.2.17", {}, "fenu-2.2.16-1", "2.2.17"},
      {"fenu_2.2.21", {}, "fenu-2.2.16-1", "2.2.21"},
      {"V2.2.18", {}, "fenu-2.2.16-1", "2.2.18"},
      {"tags/V2.2.18", {}, "fenu-2.2.16-1", "2.2.18"},
      {"refs/tags/v2.2.17", {}, "fenu-2.2.16-1", "2.2.17"},
      {"acme_2.2.17", named("acme"), "fenu-2.2.16-1", "2.2.17"},
      {"fenu-2.2.17", named("acme"), "fenu-2.2.16-1", "2.2.17"},
      {"7zip-2.2.20", named("7zip"), "fenu-2.2.16-1", "2.2.20"},
      {"debian/1%2.2.15-3", {}, "fenu-epoch", "2.2.15"},
      {"debian/2.2.16_rc1-1", {}, "fenu-tilde", "2.2.16~rc1"},
      {"debian/2.2.16", {}, "fenu-native", "2.2.16"},
      {"upstream/2.2.16_rc1", {}, "fenu-tilde", "2.2.16~rc1"},
      {"upstream/2.2.17.#", {}, "fenu-2.2.16-1", "2.2.17."},
      {"git-buildpackage-0.9.39",
       {},
       "git-buildpackage",
       "git-buildpackage 0.9.39\n"
       "-- FENU_NAME: git-buildpackage, the source package debian/changelog at "
       "git-buildpackage-0.9.39 names\n"
       "-- FENU_VERSION: 0.9.39, the version the tag git-buildpackage-0.9.39 names"},
      {"matrix-synapse-py3_1.98.0", {}, "matrix-synapse-py3", "1.98.0"},
      // No tag that reads as a version: the changelog's.
      {"release-candidate",
       {},
       "fenu-2.2.16-1",
       "fenu 2.2.16, a desktop OCR application\n"
       "-- FENU_NAME: fenu, the source package debian/changelog at release-candidate names\n"
       "-- FENU_VERSION: 2.2.16, the version debian/changelog at release-candidate names"},
      {"main", {}, "fenu-2.2.16-1", "2.2.16"},
      {"2.2.19~1", {}, "fenu-2.2.16-1", "2.2.16"},
      {"2.2.19~1~0", {}, "fenu-2.2.16-1", "2.2.16"},
      {"v2.2.16", named("", "2.2.16"), "fenu-2.2.16-1",
       "fenu 2.2.16, a desktop OCR application\n"
       "-- FENU_NAME: fenu, the source package debian/changelog at v2.2.16 names\n"
       "-- FENU_VERSION: 2.2.16, as given"},
      {"v2.2.16", named("", "9.9"), "fenu-2.2.16-1",
       "fenu 9.9, a desktop OCR application\n"
       "-- FENU_NAME: fenu, the source package debian/changelog at v2.2.16 names\n"
       "-- FENU_VERSION: 9.9, as given\n"
       "warning: FENU_VERSION is 9.9, and the tag v2.2.16 names version 2.2.16: the "
       "executables report 9.9, as given.\n"
       "warning: debian/changelog at v2.2.16 names version 2.2.16, and FENU_VERSION is 9.9: the "
       "executables report 9.9."},
      {"0123456789abcdef0123456789abcdef01234567",
       {},
       "",
       "refused -UFENU_GIT_REF: FENU_GIT_REF: nothing names the version of "
       "0123456789abcdef0123456789abcdef01234567: it is not a tag that reads as a version "
       "(2.2.17, v2.2.17, fenu-2.2.17, debian/2.2.17-1, upstream/2.2.17), and "
       "0123456789abcdef0123456789abcdef01234567 has no debian/changelog. Give the version with "
       "-DFENU_VERSION=..."},
      {"2.2.19~1", named("acme"), "",
       "refused -UFENU_GIT_REF: FENU_GIT_REF: nothing names the version of 2.2.19~1: it is not a "
       "tag that reads as a version (2.2.17, v2.2.17, acme-2.2.17, debian/2.2.17-1, "
       "upstream/2.2.17), and 2.2.19~1 has no debian/changelog. Give the version with "
       "-DFENU_VERSION=..."},
      {"release-candidate",
       {},
       "no-parentheses",
       "refused -UFENU_GIT_REF: FENU_GIT_REF: nothing names the version of release-candidate: it "
       "is not a tag that reads as a version (2.2.17, v2.2.17, fenu-2.2.17, debian/2.2.17-1, "
       "upstream/2.2.17), and debian/changelog at release-candidate, line 1: the first entry "
       "does not start \"SOURCE (VERSION)\": fenu 2.2.16-1 unstable; urgency=medium. Give the "
       "version with -DFENU_VERSION=..."},
  };
  for (const auto& row : rows) {
    const AtRef at = at_ref(row.settings, row.ref, row.changelog);
    const std::string got = transcript(decide_product(at.settings, at.changelog));
    const std::string want = row.transcript;
    // A space tells the two kinds of row apart: a bare version has none, while a transcript has at
    // least the one between name and version.
    if (want.find(' ') == std::string::npos) {
      // An accepted name can't hold a space, so the first one ends it: "acme 2.2.17\n--
      // FENU_VERSION..." leaves "2.2.17\n-- FENU_VERSION...", and the cut at the first comma or
      // line break gives "2.2.17".
      const std::string version = got.substr(got.find(' ') + 1);
      EXPECT_EQ(version.substr(0, version.find_first_of(",\n")), want) << row.ref;
    } else {
      EXPECT_EQ(got, want) << row.ref;
    }
  }
}

// Where the changelog is found feeds the same decision: a ready payload's
// ./debian/changelog names its product and version; a commit whose
// debian/changelog is a directory names none, and says what is there.
TEST(Product, FromWhereTheChangelogIsFound) {
  // The archive is built in memory, its changelog stored under "./" as the payload's members are
  // named.
  const std::string payload = fenu::testing::gzip(
      fenu::testing::TarBuilder()
          .dir("./")
          .dir("./debian/")
          .file("./debian/changelog", "acme (1:4.5.6-2) unstable; urgency=low\n")
          .zero_blocks()
          .bytes());
  // The argument is a view of payload's bytes, not a copy, so payload must live through the call.
  const Changelog in_payload = changelog_in_payload(
      {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()}, "/p.tar.gz");
  // The revision is dropped from 4.5.6-2, and acme gets no description, as it is neither fenu nor
  // given one.
  EXPECT_EQ(transcript(decide_product(Settings{}, in_payload)),
            "acme 4.5.6\n"
            "-- FENU_NAME: acme, the source package the debian/changelog of /p.tar.gz names\n"
            "-- FENU_VERSION: 4.5.6, the version the debian/changelog of /p.tar.gz names");

  Settings at_commit;
  // The tag is left empty, so the version can come from the changelog alone; having a ref at all
  // is what makes its absence a refusal.
  at_commit.ref = "abc";
  // The listing is in the form git ls-tree prints: mode 040000 and type tree mark a directory. The
  // changelog that results has no text, and its reason ends up in the refusal below.
  const Changelog directory =
      changelog_at_commit(
          "abc", "040000 tree 0123456789abcdef0123456789abcdef01234567\tdebian/changelog\n", "E",
          std::nullopt, "fatal: not a blob")
          .value();
  EXPECT_EQ(transcript(decide_product(at_commit, directory)),
            "refused -UFENU_GIT_REF: FENU_GIT_REF: nothing names the version of abc: it is not a "
            "tag that reads as a version (2.2.17, v2.2.17, fenu-2.2.17, debian/2.2.17-1, "
            "upstream/2.2.17), and debian/changelog at abc is a directory, not a changelog. Give "
            "the version with -DFENU_VERSION=...");
}

// Windows reads NAME.EXT-source as the device NAME: such a name is refused
// where Windows is released, given or read from the changelog.
TEST(Product, RefusesNamesWindowsReadsAsDevices) {
  // The name is judged with "-source" added, up to its first dot. "nul.app" makes nul.app-source,
  // whose first part is nul, and is refused; "nul" makes nul-source, which has no dot and is no
  // device; "app.nul" starts with app. One digit after com or lpt makes a device, but com10 or a
  // bare lpt does not.
  const struct {
    const char* name;
    bool refused;
  } rows[] = {
      {"nul.app", true}, {"NUL.x", true},    {"con.d", true},        {"aux.1", true},
      {"prn.a.b", true}, {"com1.z", true},   {"LPT9.q", true},       {"com0.z", true},
      {"nul", false},    {"nul-app", false}, {"console.app", false}, {"com10.z", false},
      {"lpt.x", false},  {"app.nul", false}, {"fenu", false},
  };
  for (const auto& row : rows) {
    Settings windows = named(row.name);
    windows.windows = true;
    const std::string got = transcript(decide_product(windows, in_tree("fenu-2.2.16-1")));
    // Both sides are booleans, so a row marked false fails if its name is refused as a device; the
    // transcript is printed to show what came instead.
    EXPECT_EQ(got.starts_with("refused -UFENU_NAME: The product's name "), row.refused)
        << row.name << ": " << got;
    // The same name with the windows flag left false must pass, as the check is skipped when no
    // Windows executable is built or released.
    EXPECT_FALSE(transcript(decide_product(named(row.name), in_tree("fenu-2.2.16-1")))
                     .starts_with("refused"))
        << row.name << ", for Linux alone";
  }
  // Here the name comes from the changelog, not from a setting, so the refusal has no -U to offer,
  // though its text still proposes -DFENU_NAME.
  Settings windows;
  windows.windows = true;
  EXPECT_EQ(transcript(decide_product(windows, in_tree("nul.app"))),
            "refused: The product's name nul.app makes names Windows reads as the device nul: its "
            "Windows executable could not make its default destination nul.app-source, nor could "
            "Windows hold the release's files (nul.app-src-1.0-...). Give another name with "
            "-DFENU_NAME=..., or build for Linux alone (leave windows-x86_64 and windows-i686 out "
            "of FENU_RELEASE_ARCHES).");
}

// No file name the build makes holds more than 255 bytes: the longest, a
// Windows artifact's notices written beside first, for the longest
// machine name, is refused 1 to 4 bytes over, naming what was given.
TEST(Product, RefusesNamesOverTheFileNameBound) {
  // The longest, armv5tel with 8 bytes, stands in the middle, so taking the first or the last
  // machine would give the wrong length.
  const std::vector<std::string> machines = {"x86_64", "armv5tel", "i686"};
  // NAME-src-VERSION-armv5tel-windows-notices.txt.new: 38 bytes more.
  const std::string name(100, 'n');
  // Zero over is the boundary itself: exactly 255 bytes must be accepted.
  for (size_t over = 0; over <= 4; over++) {
    // The version is 117 bytes when nothing is over, and 100 + 38 + 117 makes 255; each step adds
    // one more. It starts with 1 because a version must start with a digit, or it would be refused
    // for its form first.
    Settings s = named(name, "1" + std::string(116 + over, 'v'));
    s.machines = machines;
    const std::string got = transcript(decide_product(s, in_tree("fenu-2.2.16-1")));
    if (over == 0) {
      // The 100 letters and the space after them open a product's transcript; a refusal would open
      // with "refused".
      EXPECT_EQ(got.substr(0, 101), name + " ") << "255 bytes";
      // Confirms the sum the loop rests on, so that a change to the file name's pattern shows up
      // here.
      EXPECT_EQ(longest_file_name(name + "-src", s.version, machines).size(), 255u);
      continue;
    }
    // Both settings are named, as both were given and shortening either one would do.
    EXPECT_EQ(got,
              "refused -UFENU_NAME -UFENU_VERSION: FENU_NAME and the version make file names "
              "longer than a file system takes: " +
                  longest_file_name(name + "-src", s.version, machines) + " is " +
                  std::to_string(255 + over) + " bytes, " + std::to_string(over) +
                  " over the limit of 255. Give a shorter name or version (-DFENU_NAME=..., "
                  "-DFENU_VERSION=...).")
        << over << " over";
  }
  // Only what was given is named: a long name alone, a long version from
  // the changelog.
  Settings long_name = named(std::string(250, 'n'));
  // 250 + 38 + 6 for the changelog's 2.2.16 makes 294 bytes, 39 over. The version was not given,
  // so FENU_VERSION is left out of the -U list.
  long_name.machines = machines;
  EXPECT_TRUE(transcript(decide_product(long_name, in_tree("fenu-2.2.16-1")))
                  .starts_with("refused -UFENU_NAME: FENU_NAME and the version make"));
  Settings from_tree;
  from_tree.machines = machines;
  // The text is written in place, as a version this long needs no fixture. Less its revision it is
  // 221 bytes, and with fenu's 4 and the 38 fixed ones that makes 263, 8 over.
  Changelog changelog{"/t/debian/changelog",
                      "fenu (1" + std::string(220, 'v') + "-1) unstable; urgency=low\n", ""};
  // With neither setting given the list is empty, so no -U appears, although the message still
  // speaks of FENU_NAME.
  EXPECT_TRUE(transcript(decide_product(from_tree, changelog))
                  .starts_with("refused: FENU_NAME and the version make"));
}

}  // namespace
}  // namespace fenu::decide
