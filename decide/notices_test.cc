#include "decide/notices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "decide/testdata.h"
#include "testutil/archives.h"

namespace fenu::decide {
namespace {

using fixtures::error_of;
using fixtures::fixture;
using fixtures::testdata;

constexpr std::string_view kLicences = "/usr/share/common-licenses/";

// The machine as fixtures (decide/testdata/notices/): the build directory
// /b, dpkg's answers, the copyright files of /usr/share/doc (and of the
// sysroot /b/sysroot), the licence texts (GPL a link to GPL-3, as Debian
// has it), and the source packages held; what dpkg and the source packages
// were asked is kept.
class Fixtures final : public NoticesSystem {
 public:
  Fixtures(std::string search, std::string show) : search_(search), show_(show) {}

  std::string real_path(const std::string& path) override {
    return path == std::string(kLicences) + "GPL" ? path + "-3" : path;
  }
  std::optional<std::string> read_file(const std::string& path) override {
    if (const auto given = files.find(path); given != files.end()) return given->second;
    if (path.starts_with(FENU_DECIDE_TESTDATA)) return read(path);
    if (path.starts_with(kLicences))
      return read(testdata("notices/common-licenses/" + path.substr(kLicences.size())));
    for (const std::string_view docs : {"/usr/share/doc/", "/b/sysroot/usr/share/doc/"}) {
      if (path.starts_with(docs) && path.ends_with("/copyright")) {
        const std::string package = path.substr(docs.size(), path.size() - docs.size() - 10);
        return read(testdata("notices/copyright/" + package));
      }
    }
    if (path == "/b/isal/notice.txt") return read(testdata("notices/isal-notice.txt"));
    if (path == "/b/isal/source/debian/changelog")
      return read(testdata("notices/libisal-changelog"));
    if (path == "/b/isal/source/debian/copyright")
      return read(testdata("notices/copyright/libisal"));
    if (path == "/b/sysroot/packages.txt") return read(testdata("notices/sysroot-packages.txt"));
    return std::nullopt;
  }
  Result<std::string> dpkg_search(const std::vector<std::string>& paths) override {
    searched.push_back(paths);
    return fixture("notices/" + search_);
  }
  Result<std::string> dpkg_show(std::string_view format,
                                const std::vector<std::string>& packages) override {
    if (format == kDpkgInstalledFormat && packages.empty()) {
      asked_installed++;
      return fixture("notices/installed.txt");
    }
    EXPECT_EQ(format, kDpkgPackageFormat);
    shown.push_back(packages);
    return fixture("notices/" + show_);
  }

  Result<std::vector<Held>> source_files(const SourcePackage& package,
                                         const std::string& why) override {
    sources_asked.push_back(name_version(package) + ", " + why);
    const auto found = held.find(package);
    if (found == held.end()) return fail(name_version(package) + " is not held");
    return found->second;
  }

  std::vector<std::vector<std::string>> searched;
  std::vector<std::vector<std::string>> shown;
  int asked_installed = 0;
  std::map<SourcePackage, std::vector<Held>> held = {
      {{"glibc", "2.36-9+deb12u15"},
       {{{"glibc_2.36-9+deb12u15.dsc", 9765, std::string(64, 'a')}, "/c/glibc_2.36-9+deb12u15.dsc"},
        {{"glibc_2.36.orig.tar.xz", 19363988, std::string(64, 'b')}, "/c/glibc_2.36.orig.tar.xz"},
        {{"glibc_2.36-9+deb12u15.debian.tar.xz", 935296, std::string(64, 'c')},
         "/c/glibc_2.36-9+deb12u15.debian.tar.xz"}}},
      {{"glibc", "2.36-8"},
       {{{"glibc_2.36-8.dsc", 9729, std::string(64, 'd')}, "/c/glibc_2.36-8.dsc"},
        {{"glibc_2.36.orig.tar.xz", 19363988, std::string(64, 'b')}, "/c/glibc_2.36.orig.tar.xz"},
        {{"glibc_2.36-8.debian.tar.xz", 831264, std::string(64, 'e')},
         "/c/glibc_2.36-8.debian.tar.xz"}}},
      {{"cross-toolchain-base", "66"},
       {{{"cross-toolchain-base_66.dsc", 5715, std::string(64, 'f')},
         "/c/cross-toolchain-base_66.dsc"},
        {{"cross-toolchain-base_66.tar.xz", 42996, std::string(64, '0')},
         "/c/cross-toolchain-base_66.tar.xz"}}},
  };
  std::vector<std::string> sources_asked;
  std::map<std::string, std::optional<std::string>> files;  // read instead of the fixtures'

 private:
  static std::optional<std::string> read(const std::string& path) {
    if (access(path.c_str(), R_OK) != 0) return std::nullopt;
    return fixture(path.substr(std::string(FENU_DECIDE_TESTDATA).size() + 1));
  }
  std::string search_, show_;
};

NoticesRequest request(const std::string& map, const std::string& sysroot = "",
                       Carry carry = Carry::kRequired) {
  NoticesRequest r{testdata("notices/" + map),
                   "/b",
                   sysroot,
                   "fenu-src-2.2.16-x86_64-linux",
                   "fenu-src",
                   "fenu",
                   "2.2.16",
                   "003e75042ed4ed8848a3efe38850b77929b8b3d8",
                   "fenu-src-003e75042ed4-source.tar.gz",
                   "",
                   testdata("notices/LICENSE")};
  r.carry = carry;
  return r;
}

// The files of a link from its map: the archives members were taken from
// and the objects loaded whole, each once, but for the project's own.
TEST(LinkedFiles, TheArchivesAndObjectsOfOthers) {
  auto files = linked_files(fixture("notices/native.map"), "native.map");
  ASSERT_TRUE(files) << files.error().message;
  const std::vector<std::string> expected = {
      "isal/build/bin/isa-l.a",
      "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a",
      "/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a",
      "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a",
      "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc_eh.a",
      "/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/rcrt1.o",
      "/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/crti.o",
      "/usr/lib/gcc/x86_64-linux-gnu/12/crtbeginS.o",
      "/usr/lib/gcc/x86_64-linux-gnu/12/crtendS.o",
      "/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/crtn.o",
  };
  EXPECT_EQ(*files, expected);
}

TEST(LinkedFiles, AMapCutShortIsNamedWithItsLastLine) {
  const std::string map = fixture("notices/native.map");
  const std::string cut = map.substr(0, map.find("Linker script and memory map"));
  EXPECT_EQ(error_of(linked_files(cut, "M")),
            "M, line 38: the map ends before its \"Linker script and memory map\" part: not a "
            "whole map of the link");
  EXPECT_EQ(error_of(linked_files("", "M")),
            "M, line 0: the map ends before its \"Linker script and memory map\" part: not a "
            "whole map of the link");
}

TEST(BuiltUsing, EachSourceAtItsVersion) {
  using Packages = std::vector<SourcePackage>;
  EXPECT_EQ(built_using("binutils (= 2.40-2), linux (= 6.1.4-1), glibc (= 2.36-8)", "W").value(),
            (Packages{{"binutils", "2.40-2"}, {"linux", "6.1.4-1"}, {"glibc", "2.36-8"}}));
  EXPECT_EQ(built_using("", "W").value(), Packages{});
  EXPECT_EQ(built_using("  ", "W").value(), Packages{});
  EXPECT_EQ(built_using("zlib (= 1:1.2.13.dfsg-1)", "W").value(),
            (Packages{{"zlib", "1:1.2.13.dfsg-1"}}));
  for (const char* bad :
       {"glibc", "glibc (>= 2.36)", "glibc (= 2.36-8", "(= 2.36-8)", "glibc (= 2.36-8),",
        "glibc (= )", "gl ibc (= 1)", "glibc (= 2.36 8)", "glibc (= (2))"}) {
    auto from = built_using(bad, "W");
    ASSERT_FALSE(from) << bad;
    EXPECT_TRUE(from.error().message.starts_with("W: Built-Using holds \"")) << bad;
  }
}

// dpkg's answers, and what is not one named with its line.
TEST(DpkgAnswers, ReadAsDpkgWritesThem) {
  auto owners = dpkg_owners(fixture("notices/native-search.txt"), "S");
  ASSERT_TRUE(owners) << owners.error().message;
  EXPECT_EQ(owners->at("/usr/lib/x86_64-linux-gnu/crti.o"), "libc6-dev:amd64");
  EXPECT_EQ(owners->at("/lib/x86_64-linux-gnu/crtn.o"), "libc6-dev:amd64");
  EXPECT_EQ(owners->count("/usr/lib/x86_64-linux-gnu/crti.o.real"), 0u);
  EXPECT_EQ(error_of(dpkg_owners("libc6-dev:amd64: /x\nno colon here\n", "S")),
            "S, line 2: not \"PACKAGE: PATH\": no colon here");

  auto packages = dpkg_packages(fixture("notices/cross-show.txt"), "W");
  ASSERT_TRUE(packages) << packages.error().message;
  const Origin& libc = packages->at("libc6-dev-arm64-cross");
  EXPECT_EQ(libc.source, (SourcePackage{"cross-toolchain-base", "66"}));
  EXPECT_EQ(libc.built_from.back(), (SourcePackage{"glibc", "2.36-8"}));
  EXPECT_EQ(error_of(dpkg_packages("a\tb\tc\n", "W")),
            "W, line 1: not \"PACKAGE\\tNAME\\tVERSION\\tSOURCE\\tSOURCE_VERSION\\tBUILT-USING\": "
            "a\\tb\\tc");
  EXPECT_EQ(error_of(dpkg_packages("a\tb\t1\tc\t1\tglibc\n", "W")),
            "W, line 1: Built-Using holds \"glibc\", not \"SOURCE (= VERSION)\"");

  auto installed = dpkg_installed(fixture("notices/installed.txt"), "I");
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed->count("gcc-12"), 1u) << "gcc-12-doc is not installed, only configured";
  EXPECT_EQ(error_of(dpkg_installed("glibc\tlibc6\n", "I")),
            "I, line 1: not \"SOURCE\\tPACKAGE\\tVERSION\\tSTATUS\": glibc\\tlibc6");

  auto sysroot = sysroot_packages(fixture("notices/sysroot-packages.txt"), "P", "/s");
  ASSERT_TRUE(sysroot) << sysroot.error().message;
  EXPECT_EQ(sysroot->at("/usr/lib/aarch64-linux-gnu/libz.a").copyright,
            "/s/usr/share/doc/zlib1g-dev/copyright");
  EXPECT_EQ(error_of(sysroot_packages("/x\tzlib1g-dev\n", "P", "/s")),
            "P, line 1: not \"PATH\\tPACKAGE\\tVERSION\\tSOURCE VERSION\\tBUILT-USING\": "
            "/x\\tzlib1g-dev");
}

// packages.txt, as written for each package unpacked into a sysroot: every
// member of its data.tar but the directories, each with what dpkg-deb
// says of the package, and read back as the notices read it.
TEST(SysrootPackages, WrittenAsTheyAreRead) {
  const std::string control = "zlib1g-dev\t1:1.2.13.dfsg-1\tzlib 1:1.2.13.dfsg-1\t\n";
  fenu::testing::TarBuilder data;
  data.dir("./").dir("./usr/").dir("./usr/lib/").file("./usr/lib/libz.a", "archive");
  data.entry({.name = "./usr/lib/libz.so", .type = '2', .mode = 0777, .linkname = "libz.so.1"});
  data.file("usr/include/zlib.h", "header").zero_blocks();
  auto lines = sysroot_lines(control, data.bytes(), "z.deb");
  ASSERT_TRUE(lines) << lines.error().message;
  EXPECT_EQ(*lines,
            "/usr/lib/libz.a\tzlib1g-dev\t1:1.2.13.dfsg-1\tzlib 1:1.2.13.dfsg-1\t\n"
            "/usr/lib/libz.so\tzlib1g-dev\t1:1.2.13.dfsg-1\tzlib 1:1.2.13.dfsg-1\t\n"
            "/usr/include/zlib.h\tzlib1g-dev\t1:1.2.13.dfsg-1\tzlib 1:1.2.13.dfsg-1\t\n");
  auto read = sysroot_packages(*lines, "P", "/s");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->at("/usr/lib/libz.so").source, (SourcePackage{"zlib", "1:1.2.13.dfsg-1"}));
  const std::string built =
      "libc6-dev-arm64-cross\t2.36-8cross1\tcross-toolchain-base 66\tglibc (= 2.36-8)";
  EXPECT_EQ(sysroot_packages(sysroot_lines(built, data.bytes(), "c.deb").value(), "P", "/s")
                .value()
                .at("/usr/lib/libz.a")
                .built_from,
            (std::vector<SourcePackage>{{"glibc", "2.36-8"}}));

  // What dpkg-deb would not have said, and a data.tar that is none, named.
  EXPECT_EQ(error_of(sysroot_lines("zlib1g-dev\t1\n", data.bytes(), "z.deb")),
            "the lines for z.deb, line 1: not \"PATH\\tPACKAGE\\tVERSION\\tSOURCE "
            "VERSION\\tBUILT-USING\": /usr/lib/libz.a\\tzlib1g-dev\\t1");
  EXPECT_EQ(error_of(sysroot_lines("a\t1\ta 1\t\nb\t1\ta 1\t\n", data.bytes(), "z.deb")),
            "dpkg-deb --show of z.deb gave more than one line: a\\t1\\ta 1\\t\\nb\\t1\\ta 1\\t");
  EXPECT_TRUE(error_of(sysroot_lines(control, std::string(1024, 'x'), "z.deb"))
                  .starts_with("cannot read the files of z.deb: "));
  fenu::testing::TarBuilder tab;
  tab.file("./usr/a\tb", "").zero_blocks();
  EXPECT_EQ(error_of(sysroot_lines(control, tab.bytes(), "z.deb")),
            "z.deb holds /usr/a\\tb, which packages.txt cannot list");
}

// A native link's notices, as written, against the text they must be:
// glibc's source carried, each file with its size and digest, and the
// licence texts the copyright files refer to, once each by every name.
TEST(Notices, ANativeLink) {
  Fixtures machine("native-search.txt", "native-show.txt");
  auto made = notices(request("native.map"), machine);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->text, fixture("notices/native-notices.txt"));
  // dpkg asked once each: every file by both its names on a merged /usr,
  // and the packages as it named them, of the link's architecture.
  ASSERT_EQ(machine.searched.size(), 1u);
  EXPECT_EQ(machine.searched[0].size(), 18u);
  EXPECT_EQ(machine.searched[0][2], "/usr/lib/x86_64-linux-gnu/libc.a");
  EXPECT_EQ(machine.searched[0][3], "/lib/x86_64-linux-gnu/libc.a");
  ASSERT_EQ(machine.shown.size(), 1u);
  EXPECT_EQ(machine.shown[0].size(), 3u);
  EXPECT_EQ(machine.asked_installed, 0) << "nothing was built from other sources";
  // The source package glibc's licence asks for, and no other: what
  // dist/ is to hold, where it is held.
  EXPECT_EQ(machine.sources_asked, std::vector<std::string>{"glibc 2.36-9+deb12u15, linked into "
                                                            "fenu-src-2.2.16-x86_64-linux"});
  const std::vector<SourceFile> sources = {
      {"glibc_2.36-9+deb12u15.dsc", std::string(64, 'a'), "/c/glibc_2.36-9+deb12u15.dsc"},
      {"glibc_2.36.orig.tar.xz", std::string(64, 'b'), "/c/glibc_2.36.orig.tar.xz"},
      {"glibc_2.36-9+deb12u15.debian.tar.xz", std::string(64, 'c'),
       "/c/glibc_2.36-9+deb12u15.debian.tar.xz"}};
  EXPECT_EQ(made->sources, sources);
}

// Every file the link used is among those a notice says were linked.
TEST(Notices, NameEveryFileOfTheLink) {
  Fixtures machine("native-search.txt", "native-show.txt");
  const std::string text = notices(request("native.map"), machine).value().text;
  std::string linked;
  for (size_t at = text.find("\nlinked: "); at != std::string::npos;
       at = text.find("\nlinked: ", at + 1)) {
    linked += text.substr(at + 9, text.find('\n', at + 1) - at - 9) + ", ";
  }
  const std::vector<std::string> files = linked_files(fixture("notices/native.map"), "M").value();
  for (const std::string& file : files) {
    const std::string name = file.substr(file.rfind('/') + 1);
    EXPECT_NE(linked.find(name + ", "), std::string::npos) << name << " in " << linked;
  }
}

// A cross link: the sysroot's own packages, and Debian's cross packages
// with what they were built from, each with a copyright file of a package
// of that source on this machine; glibc carried at the version the cross
// toolchain was built from, with the scripts that built it; a licence text
// another needs to be whole (the LGPL 3's GPL 3) given too.
TEST(Notices, ACrossLink) {
  Fixtures machine("cross-search.txt", "cross-show.txt");
  NoticesRequest cross = request("cross.map", "/b/sysroot");
  cross.artifact = "fenu-src-2.2.16-aarch64-linux";
  cross.source_url = "https://example.org/fenu-src";
  cross.patch = "fenu-src-003e75042ed4-uncommitted.patch";
  auto made = notices(cross, machine);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->text, fixture("notices/cross-notices.txt"));
  EXPECT_EQ(machine.asked_installed, 1);
  EXPECT_EQ(machine.sources_asked,
            (std::vector<std::string>{
                "cross-toolchain-base 66, linked into fenu-src-2.2.16-aarch64-linux",
                "glibc 2.36-8, linked into fenu-src-2.2.16-aarch64-linux"}));
  EXPECT_EQ(made->sources.size(), 5u);
}

// What each setting carries, in the same link: none asks the machine for
// a source package it does not carry.
TEST(Notices, CarryWhatTheSettingSays) {
  struct Case {
    Carry carry;
    std::vector<std::string> asked;
    std::string_view says;
  };
  const Case cases[] = {
      {Carry::kOff,
       {},
       "glibc 2.36-9+deb12u15 (LGPL-2.1-or-later): NOT carried, though its licence asks for it"},
      {Carry::kRequired,
       {"glibc 2.36-9+deb12u15"},
       "gcc-12 12.2.0-14+deb12u1 (GPL-3.0-or-later WITH GCC-exception-3.1): not carried "
       "(apt-get source gcc-12=12.2.0-14+deb12u1)"},
      {Carry::kAll,
       {"gcc-12 12.2.0-14+deb12u1", "glibc 2.36-9+deb12u15", "libisal 2.30.0-5"},
       "gcc-12 12.2.0-14+deb12u1 (GPL-3.0-or-later WITH GCC-exception-3.1): carried, in "
       "sources/"},
  };
  for (const Case& c : cases) {
    Fixtures machine("native-search.txt", "native-show.txt");
    machine.held[{"gcc-12", "12.2.0-14+deb12u1"}] = {
        {{"gcc-12_12.2.0-14+deb12u1.dsc", 1, std::string(64, '1')}, "/c/gcc.dsc"}};
    machine.held[{"libisal", "2.30.0-5"}] = {
        {{"libisal_2.30.0-5.dsc", 1, std::string(64, '2')}, "/c/libisal.dsc"}};
    auto made = notices(request("native.map", "", c.carry), machine);
    ASSERT_TRUE(made) << made.error().message;
    std::vector<std::string> asked;
    for (const std::string& line : machine.sources_asked)
      asked.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(asked, c.asked) << int(c.carry);
    EXPECT_NE(made->text.find(c.says), std::string::npos) << int(c.carry) << made->text;
  }
}

// What cannot be given a notice stops the build, naming it.
TEST(Notices, RefuseWhatTheyCannotName) {
  {
    Fixtures machine("cross-search.txt", "native-show.txt");
    EXPECT_EQ(error_of(notices(request("native.map"), machine)),
              "cannot tell which Debian package /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a, "
              "linked into fenu-src-2.2.16-x86_64-linux, comes from (dpkg-query -S knows it not): "
              "its notice cannot be given");
  }
  {
    // A sysroot that does not list a file of the link.
    Fixtures machine("cross-search.txt", "cross-show.txt");
    NoticesRequest cross = request("cross.map", "/b/sysroot");
    cross.map = testdata("notices/cross-unlisted.map");
    EXPECT_EQ(error_of(notices(cross, machine)),
              "cannot tell which package /b/sysroot/usr/lib/aarch64-linux-gnu/libmd.a, linked "
              "into fenu-src-2.2.16-x86_64-linux, came from");
  }
  {
    // No installed package of a source the link's packages were built from.
    Fixtures machine("cross-search.txt", "cross-show-unknown-source.txt");
    EXPECT_EQ(error_of(notices(request("cross.map", "/b/sysroot"), machine)),
              "fenu-src-2.2.16-x86_64-linux links what Debian built from the source package "
              "newlib, and no package of it on this machine has its copyright file: its notice "
              "cannot be given (install one, such as the build machine's own)");
  }
  {
    // ISA-L, built here: its version is its source package's changelog's,
    // which must be that package's and be there.
    Fixtures machine("native-search.txt", "native-show.txt");
    machine.files["/b/isal/source/debian/changelog"] = "isa-l (2.31.0-1) unstable; urgency=low\n";
    EXPECT_EQ(error_of(notices(request("native.map"), machine)),
              "/b/isal/source/debian/changelog, line 1: the changelog of \"isa-l\", not of "
              "\"libisal\" as /b/isal/notice.txt says");
    machine.files["/b/isal/source/debian/changelog"] = std::nullopt;
    EXPECT_EQ(error_of(notices(request("native.map"), machine)),
              "cannot read /b/isal/source/debian/changelog, named by /b/isal/notice.txt");
    machine.files["/b/isal/notice.txt"] = "libisal\t2.30.0-5\n";
    EXPECT_EQ(error_of(notices(request("native.map"), machine)),
              "/b/isal/notice.txt, line 1: not \"SOURCE\\tCHANGELOG\\tCOPYRIGHT\"");
  }
  {
    Fixtures machine("native-search.txt", "native-show.txt");
    NoticesRequest missing = request("native.map");
    missing.map = testdata("notices/no-such.map");
    EXPECT_EQ(error_of(notices(missing, machine)),
              "cannot read " + testdata("notices/no-such.map") + ", the linker's map");
  }
  {
    // A source package the release must carry that cannot be had: as the
    // place it is held says.
    Fixtures machine("native-search.txt", "native-show.txt");
    machine.held.clear();
    auto made = notices(request("native.map"), machine);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, "glibc 2.36-9+deb12u15 is not held");
  }
  {
    // Each of them, where more than one cannot be had.
    Fixtures machine("cross-search.txt", "cross-show.txt");
    machine.held.clear();
    auto made = notices(request("cross.map", "/b/sysroot"), machine);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message,
              "cross-toolchain-base 66 is not held\nglibc 2.36-8 is not held");
  }
  {
    // A licence text a copyright file refers to that the machine lacks.
    Fixtures machine("native-search.txt", "native-show.txt");
    NoticesRequest elsewhere = request("native.map");
    elsewhere.licences = "/usr/share/common-licenses-elsewhere";
    auto made = notices(elsewhere, machine);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message,
              "the notices of fenu-src-2.2.16-x86_64-linux refer to "
              "/usr/share/common-licenses/GPL, which this machine lacks "
              "(/usr/share/common-licenses-elsewhere; Debian package base-files): its text "
              "cannot be given");
  }
}

}  // namespace
}  // namespace fenu::decide
