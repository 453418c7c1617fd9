// The notices of a release artifact: this project's licence, and for every
// library the link really used (each archive a member was taken from, each
// object file, as the linker's map records them) the Debian package it
// came from, at its exact version, with that package's copyright file,
// grouped by the Debian source package that is its corresponding source.
// A package that only packages what other source packages build (a cross
// toolchain's C library is glibc's, built by cross-toolchain-base;
// mingw-w64's gcc runtime is gcc-12's) names those in its Built-Using
// field, at their exact versions: each is named too, with its own
// copyright file. A file of the link that no package owns stops the
// build: a notice is never left out.
//
// They say, too, where the corresponding source of the program and of
// each library is: which source packages the release carries in sources/
// (decide/sources.h decides), each file with its size and SHA-256, and why
// each other is not carried; and they give in full every licence text a
// copyright file refers to by its path on a Debian system
// (/usr/share/common-licenses/NAME), which a receiver elsewhere lacks.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decide/dist.h"
#include "decide/sources.h"
#include "error.h"

namespace fenu::decide {

// Where a file of the link came from.
struct Origin {
  std::string package;                    // the binary package
  std::string version;                    // its version
  SourcePackage source;                   // its source package, at its version
  std::string copyright;                  // the path of its copyright file
  std::vector<SourcePackage> built_from;  // its Built-Using
};

// The files of the link that are not this project's own (its objects,
// under CMakeFiles/, and its libraries, libfenu-*.a), as the linker's map
// names them, each once, in its order: the archives members were taken
// from (the map's first part), and the object files loaded whole. Errors
// name `where` and the line.
Result<std::vector<std::string>> linked_files(std::string_view map, std::string_view where);

// A path, and its other name on a merged /usr, where it has one: dpkg
// knows each file by the name its package gave it.
std::vector<std::string> other_names(const std::string& path);

// A Built-Using field, "glibc (= 2.36-8), linux (= 6.1.4-1)": each source
// package at its version.
Result<std::vector<SourcePackage>> built_using(std::string_view field, std::string_view where);

// A cross build's sysroot's packages.txt, as sysroot_lines writes it for
// toolchains/sysroot.cmake: for each file, "PATH\tPACKAGE\tVERSION\tSOURCE
// SOURCE_VERSION\tBUILT_USING"; the copyright files are the sysroot's.
Result<std::map<std::string, Origin>> sysroot_packages(std::string_view text,
                                                       std::string_view where,
                                                       const std::string& sysroot);

// What dpkg-deb --show is asked of each package unpacked into a sysroot:
// the fields of each of its lines of packages.txt but the path.
inline constexpr const char* kSysrootShowFormat =
    "${Package}\t${Version}\t${source:Package} ${source:Version}\t${Built-Using}";

// The lines of packages.txt for the package `deb`: `control`, what
// dpkg-deb --show gave in kSysrootShowFormat, after the path of each file
// of `data` (its data.tar, as dpkg-deb --fsys-tarfile gives it: every
// member but its directories, "./usr/..." as "/usr/..."). Each line is
// read back as sysroot_packages reads it: what it cannot read is the
// error, naming `deb`.
Result<std::string> sysroot_lines(std::string_view control, std::string_view data,
                                  const std::string& deb);

// dpkg-query -S's answer: each path, and the first package that owns it,
// as dpkg names it (with its architecture where it has one).
Result<std::map<std::string, std::string>> dpkg_owners(std::string_view answer,
                                                       std::string_view where);

// The format dpkg-query -W is asked for the owners, and its answer: each
// package by the name dpkg-query -S gave it.
inline constexpr std::string_view kDpkgPackageFormat =
    "${binary:Package}\t${Package}\t${Version}\t${source:Package}\t${source:Version}\t"
    "${Built-Using}\n";
Result<std::map<std::string, Origin>> dpkg_packages(std::string_view answer,
                                                    std::string_view where);

// The format dpkg-query -W is asked for every package, and its answer's
// installed packages: for each source package, its binary packages and
// their versions, in dpkg's order.
inline constexpr std::string_view kDpkgInstalledFormat =
    "${source:Package}\t${Package}\t${Version}\t${db:Status-Status}\n";
struct Installed {
  std::string package;
  std::string version;
};
Result<std::multimap<std::string, Installed>> dpkg_installed(std::string_view answer,
                                                             std::string_view where);

// What the notices are of, and where their parts are.
struct NoticesRequest {
  std::string map;             // the linker's map
  std::string build;           // the directory the link ran in: the map's paths are relative to it
  std::string sysroot;         // a cross build's own sysroot, or empty
  std::string artifact;        // the artifact's file name
  std::string program;         // NAME-src
  std::string name, version;   // the product carried
  std::string commit;          // this project's commit
  std::string source_archive;  // this project's source in the release
  std::string source_url;      // where else it is published, or empty
  std::string license;         // this project's LICENSE
  std::string patch;           // the file of its changes not committed, or empty: none
  Carry carry = Carry::kOff;   // the libraries' sources the release carries
  std::string licences = "/usr/share/common-licenses";  // the licence texts' directory
};

// What the notices need of the machine: its files, and dpkg's answers.
class NoticesSystem {
 public:
  virtual ~NoticesSystem() = default;
  // The file's path with every link resolved, or the path itself.
  virtual std::string real_path(const std::string& path) = 0;
  virtual std::optional<std::string> read_file(const std::string& path) = 0;
  // dpkg-query -S PATHS..., dpkg-query -W -f=FORMAT PACKAGES..., and
  // dpkg-query -W -f=FORMAT: their output.
  virtual Result<std::string> dpkg_search(const std::vector<std::string>& paths) = 0;
  virtual Result<std::string> dpkg_show(std::string_view format,
                                        const std::vector<std::string>& packages) = 0;
  // The files of a source package the release carries, verified where
  // they are held (decide/source_cache.h): its .dsc, then each it lists,
  // and where each is. `why` says what needs it, for the messages.
  struct Held {
    DscFile file;
    std::string path;
  };
  virtual Result<std::vector<Held>> source_files(const SourcePackage& package,
                                                 const std::string& why) = 0;
};

// The notices' text, and the files of the libraries' sources it names,
// each once, for dist/; or why they cannot be given.
struct Notices {
  std::string text;
  std::vector<SourceFile> sources;
};
Result<Notices> notices(const NoticesRequest& request, NoticesSystem& system);

}  // namespace fenu::decide
