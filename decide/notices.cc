#include "decide/notices.h"

#include <algorithm>
#include <filesystem>

#include "decide/changelog.h"
#include "decide/lines.h"
#include "extract/tar_reader.h"

namespace fenu::decide {
namespace {

// Calls `f` with each line of `text` and its number, up to the first error.
template <class F>
Result<> each_line(std::string_view text, F&& f) {
  Lines lines(text);
  while (const auto line = lines.next()) {
    // The callback's error goes back unchanged, so the place it names is kept and later lines are
    // not looked at.
    if (auto r = f(*line, lines.number()); !r) return r;
  }
  return {};
}

// Empty parts are kept: "a\tb\t" gives three, the last one empty, and empty text gives one empty
// part. The parsers below count fields and rely on this for a trailing empty Built-Using. The
// parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    // With no further separator `end` is npos, and as a length that takes all the rest.
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A package's name or version: no space, comma or parenthesis in it.
bool is_word(std::string_view text) {
  // Reading bytes as unsigned puts those of non-ASCII text above 0x7f, where the last test turns
  // them down together with DEL.
  return !text.empty() && std::none_of(text.begin(), text.end(), [](unsigned char c) {
    return c <= ' ' || c == ',' || c == '(' || c == ')' || c >= 0x7f;
  });
}

// This project's own: its objects (under a CMakeFiles/ directory) and its
// libraries (libfenu-*.a).
bool is_own(std::string_view input) {
  if (input.starts_with("CMakeFiles/") || input.find("/CMakeFiles/") != std::string_view::npos)
    return true;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole input is taken as the
  // name.
  const std::string_view name = input.substr(input.rfind('/') + 1);
  return name.starts_with("libfenu-") && name.ends_with(".a");
}

// Keeps the order of first arrival, which the notices show for packages. The search is linear,
// which suits the short lists of one link.
template <class T>
void add_once(std::vector<T>& list, T item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

// The separator is written only once there is something before it, so one item stands alone and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::string join(const std::vector<SourcePackage>& packages, std::string_view separator) {
  std::vector<std::string> names;
  for (const SourcePackage& package : packages) names.push_back(name_version(package));
  return join(names, separator);
}

// The licence texts `text` refers to under `dir`, each file once by every
// name that led to it (GPL is a link to GPL-3), and those they are
// incomplete without.
Result<std::vector<LicenceText>> licence_texts(const std::string& text, const std::string& artifact,
                                               const std::string& dir, NoticesSystem& system) {
  // This list grows while it is walked, as texts bring in others. The loop goes by index because
  // adding an element may invalidate iterators.
  std::vector<std::string> names = licence_references(text);
  std::map<std::string, LicenceText> by_file;
  for (size_t i = 0; i < names.size(); ++i) {
    // The real path is the key, so two names for the same file share one entry and its text is
    // given once.
    const std::string file = system.real_path(dir + "/" + names[i]);
    LicenceText& entry = by_file[file];
    // No names yet means the file is met for the first time. Later names for it skip the reading
    // and are only added below.
    if (entry.names.empty()) {
      auto content = system.read_file(file);
      if (!content) {
        return fail("the notices of " + artifact + " refer to /usr/share/common-licenses/" +
                    names[i] + ", which this machine lacks (" + dir +
                    "; Debian package base-files): its text cannot be given");
      }
      entry.text = std::move(*content);
      // What a text incorporates is looked up by its real file name and not by the link that led
      // here.
      for (std::string_view more :
           incorporated_licences(std::filesystem::path(file).filename().string())) {
        // A name already in the list is not added again, so the loop ends even if two texts were
        // to refer to each other.
        if (std::find(names.begin(), names.end(), more) == names.end()) names.emplace_back(more);
      }
    }
    entry.names.push_back(names[i]);
  }
  std::vector<LicenceText> out;
  for (auto& [file, entry] : by_file) out.push_back(std::move(entry));
  // The map is ordered by real path, which depends on where the licences lie. Sorting by names
  // keeps the order the same for another directory.
  std::sort(out.begin(), out.end(),
            [](const LicenceText& a, const LicenceText& b) { return a.names < b.names; });
  return out;
}

// One source package of the link, as its notice names it.
struct Section {
  SourcePackage source;
  std::vector<std::string> packages;      // "libc6-dev 2.36-9", as they came
  std::vector<std::string> files;         // the files linked from them, by name
  std::string copyright;                  // the copyright file of the first package
  std::vector<SourcePackage> built_from;  // as they came
};

}  // namespace

// On a system where /lib is a link into /usr, the real path may be spelled otherwise than in
// dpkg's database, so both spellings are offered. "/usr/lib/x/libc.a" also gives "/lib/x/libc.a",
// as substr(4) drops "/usr". The path itself comes first, and notices tries them in this order.
std::vector<std::string> other_names(const std::string& path) {
  if (path.starts_with("/usr/lib")) return {path, path.substr(4)};
  if (path.starts_with("/lib")) return {path, "/usr" + path};
  return {path};
}

// Reads the inputs that ended up in the program from a GNU ld map, each once and in map order.
// Archives come from the first part, which lists the members taken, since an archive that was
// merely loaded may have given nothing. Objects come from the LOAD lines, as they are linked
// whole. The project's own files are left out, and a map cut short is an error.
Result<std::vector<std::string>> linked_files(std::string_view map, std::string_view where) {
  std::vector<std::string> inputs;
  bool members = true;  // in the map's first part, the archive members it took
  bool script = false;  // its part that lists what was loaded was seen
  size_t lines = 0;
  auto r = each_line(map, [&](std::string_view line, size_t number) -> Result<> {
    // Kept for the error below, which names the last line reached.
    lines = number;
    std::string_view input;
    // Either heading ends the list of members. Text at the start of a later line must not be taken
    // for an archive.
    if (line.starts_with("Discarded input sections") || line.starts_with("Memory Configuration")) {
      members = false;
      return {};
    }
    if (line.starts_with("Linker script and memory map")) script = true;
    if (members && !line.empty() && line[0] != ' ') {
      // "ARCHIVE(MEMBER)": a member was taken from ARCHIVE.
      const size_t open = line.find('(');
      const size_t space = line.find(' ');
      // The bracket must come before any space. "/usr/lib/libm.a(s_sin.o)" passes and gives
      // "/usr/lib/libm.a", while a heading such as "... by file (symbol)" has a space first and is
      // passed over. With no space at all `space` is npos, which is larger than any position.
      if (open != std::string_view::npos && open < space && open >= 2 &&
          line.substr(0, open).ends_with(".a")) {
        input = line.substr(0, open);
      }
    } else if (line.starts_with("LOAD ") && line.ends_with(".o")) {
      input = line.substr(5);
    }
    // An archive has a line for each member taken from it, hence the check for repeats.
    if (!input.empty() && !is_own(input)) add_once(inputs, std::string(input));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  // A truncated map could lack inputs, and the notices would then leave out a library without a
  // word.
  if (!script) {
    return fail(std::string(where) + ", line " + std::to_string(lines) +
                ": the map ends before its \"Linker script and memory map\" part: not a whole map "
                "of the link");
  }
  return inputs;
}

// Parses a Built-Using field, "A (= 1), B (= 2)", into source packages in the order given. An
// empty or blank field is the normal case of a package that names none; an empty item between
// commas is an error.
Result<std::vector<SourcePackage>> built_using(std::string_view field, std::string_view where) {
  std::vector<SourcePackage> from;
  if (field.find_first_not_of(' ') == std::string_view::npos) return from;
  for (std::string_view item : split(field, ',')) {
    while (item.starts_with(' ')) item.remove_prefix(1);
    while (item.ends_with(' ')) item.remove_suffix(1);
    // "NAME (= VERSION)", as Debian policy writes each.
    const size_t space = item.find(" (= ");
    const std::string_view name = item.substr(0, space);
    // For "gcc-12 (= 12.2.0-14)", 20 characters, `space` is 6, so the version starts at 10 and is
    // 20 - 6 - 5 = 9 long. The length cannot wrap below zero: the closing bracket has to come
    // after the four characters of " (= ". Where either is lacking the version stays empty and
    // is_word turns the item down.
    const std::string_view version = space == std::string_view::npos || !item.ends_with(')')
                                         ? std::string_view()
                                         : item.substr(space + 4, item.size() - space - 5);
    if (!is_word(name) || !is_word(version)) {
      return fail(std::string(where) + ": Built-Using holds \"" + shown(item) +
                  "\", not \"SOURCE (= VERSION)\"");
    }
    from.push_back({std::string(name), std::string(version)});
  }
  return from;
}

Result<std::map<std::string, Origin>> sysroot_packages(std::string_view text,
                                                       std::string_view where,
                                                       const std::string& sysroot) {
  std::map<std::string, Origin> files;
  auto r = each_line(text, [&](std::string_view line, size_t number) -> Result<> {
    if (line.empty()) return {};
    const auto fields = split(line, '\t');
    // Worked out before the fields are counted, so it must not touch fields[3] on a short line;
    // npos then fails the check below.
    const size_t space = fields.size() < 4 ? std::string_view::npos : fields[3].find(' ');
    // The fourth field is split at its first space, and is_word allows no space, so a third word
    // there is an error.
    if (fields.size() < 4 || fields.size() > 5 || !fields[0].starts_with('/') ||
        fields[1].empty() || fields[2].empty() || space == std::string_view::npos ||
        !is_word(fields[3].substr(0, space)) || !is_word(fields[3].substr(space + 1))) {
      return fail(line_of(where, number) +
                  ": not \"PATH\\tPACKAGE\\tVERSION\\tSOURCE VERSION\\tBUILT-USING\": " +
                  shown(line.substr(0, 120)));
    }
    Origin origin{
        std::string(fields[1]),
        std::string(fields[2]),
        {std::string(fields[3].substr(0, space)), std::string(fields[3].substr(space + 1))},
        sysroot + "/usr/share/doc/" + std::string(fields[1]) + "/copyright",
        {}};
    // The fifth field may be left off altogether, or be there and empty; both mean no Built-Using.
    if (fields.size() == 5) {
      auto from = built_using(fields[4], line_of(where, number));
      if (!from) return std::unexpected(from.error());
      origin.built_from = std::move(*from);
    }
    files.emplace(std::string(fields[0]), std::move(origin));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return files;
}

// Makes the lines of packages.txt for one .deb: each path in its tar, followed by the same
// `control` text, which holds the package, version, source and any Built-Using.
Result<std::string> sysroot_lines(std::string_view control, std::string_view data,
                                  const std::string& deb) {
  while (control.ends_with('\n')) control.remove_suffix(1);
  // `control` is repeated after every path, so a line break inside it would split each of those
  // lines.
  if (control.find('\n') != std::string_view::npos)
    return fail("dpkg-deb --show of " + deb + " gave more than one line: " + shown(control));
  SpanSource bytes({reinterpret_cast<const unsigned char*>(data.data()), data.size()});
  TarReader tar(bytes);
  Entry entry;
  std::string lines;
  for (;;) {
    auto more = tar.next(entry);
    if (!more) return fail("cannot read the files of " + deb + ": " + more.error().message);
    if (!*more) break;
    // Directories are shared among packages and are not link inputs, and a global header is no
    // file at all.
    if (entry.kind == Kind::kDirectory || entry.kind == Kind::kGlobalHeader) continue;
    std::string_view name = entry.name;
    // Only the dot is dropped: "./usr/lib/x" becomes "/usr/lib/x". A name without a leading slash
    // gets one below, so both forms end up as the keys sysroot_packages asks for.
    if (name.starts_with("./")) name.remove_prefix(1);
    // Tab and newline separate the list's fields and lines, so a name holding one could not be
    // read back.
    if (name.find_first_of("\t\n") != std::string_view::npos)
      return fail(deb + " holds " + shown(name) + ", which packages.txt cannot list");
    lines +=
        (name.starts_with('/') ? "" : "/") + std::string(name) + "\t" + std::string(control) + "\n";
  }
  // The lines are read back with the parser that notices uses, so that a malformed `control` fails
  // here and not at a later link. The result is dropped, which is why an empty sysroot will do.
  if (auto read = sysroot_packages(lines, "the lines for " + deb, ""); !read)
    return std::unexpected(read.error());
  return lines;
}

// Reads the answer of dpkg-query -S into a map from path to package. The architecture stays on the
// package's name, since that spelling is what notices asks about next and looks up again. Where
// several packages share a path the first is taken.
Result<std::map<std::string, std::string>> dpkg_owners(std::string_view answer,
                                                       std::string_view where) {
  std::map<std::string, std::string> owners;
  auto r = each_line(answer, [&](std::string_view line, size_t number) -> Result<> {
    // Diversions are said beside the owners: "diversion by PACKAGE from: PATH".
    if (line.empty() || line.starts_with("diversion by ") || line.starts_with("local diversion "))
      return {};
    // "PACKAGE[:ARCH][, PACKAGE[:ARCH]...]: PATH"
    const size_t colon = line.find(": ");
    // In "libc6-dev:amd64: /usr/lib/libc.a" the first colon has no space after it, so the split
    // falls at the second. What follows must be an absolute path.
    if (colon == std::string_view::npos || colon == 0 || line.size() <= colon + 2 ||
        line[colon + 2] != '/') {
      return fail(line_of(where, number) +
                  ": not \"PACKAGE: PATH\": " + shown(line.substr(0, 120)));
    }
    const std::string_view packages = line.substr(0, colon);
    const std::string_view first = packages.substr(0, packages.find(", "));
    owners.emplace(std::string(line.substr(colon + 2)), std::string(first));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return owners;
}

// Reads one package a line into origins. The first field is the key and has to match the names
// from dpkg_owners; the second is the name that the directory under /usr/share/doc goes by.
Result<std::map<std::string, Origin>> dpkg_packages(std::string_view answer,
                                                    std::string_view where) {
  std::map<std::string, Origin> packages;
  auto r = each_line(answer, [&](std::string_view line, size_t number) -> Result<> {
    if (line.empty()) return {};
    const auto fields = split(line, '\t');
    // Exactly six fields, of which only the last, Built-Using, may be empty. Its tab must still be
    // there.
    if (fields.size() != 6 || fields[0].empty() || fields[1].empty() || fields[2].empty() ||
        fields[3].empty() || fields[4].empty()) {
      return fail(line_of(where, number) +
                  ": not \"PACKAGE\\tNAME\\tVERSION\\tSOURCE\\tSOURCE_VERSION\\tBUILT-USING\": " +
                  shown(line.substr(0, 120)));
    }
    auto from = built_using(fields[5], line_of(where, number));
    if (!from) return std::unexpected(from.error());
    packages.emplace(std::string(fields[0]),
                     Origin{std::string(fields[1]),
                            std::string(fields[2]),
                            {std::string(fields[3]), std::string(fields[4])},
                            "/usr/share/doc/" + std::string(fields[1]) + "/copyright",
                            std::move(*from)});
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return packages;
}

// Gathers the installed binary packages under their source's name. It is a multimap because one
// source commonly yields several packages, and notices may have to try more than one.
Result<std::multimap<std::string, Installed>> dpkg_installed(std::string_view answer,
                                                             std::string_view where) {
  std::multimap<std::string, Installed> installed;
  auto r = each_line(answer, [&](std::string_view line, size_t number) -> Result<> {
    if (line.empty()) return {};
    const auto fields = split(line, '\t');
    if (fields.size() != 4 || fields[0].empty() || fields[1].empty()) {
      return fail(line_of(where, number) +
                  ": not \"SOURCE\\tPACKAGE\\tVERSION\\tSTATUS\": " + shown(line.substr(0, 120)));
    }
    if (fields[3] == "installed") {
      installed.emplace(std::string(fields[0]),
                        Installed{std::string(fields[1]), std::string(fields[2])});
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return installed;
}

// Works in stages that build on each other: inputs from the map, an origin for each, sections by
// source package, the text, then the sources and licences. The first error ends it, except that
// sources which cannot be had are gathered and reported together.
Result<Notices> notices(const NoticesRequest& request, NoticesSystem& system) {
  const auto map_text = system.read_file(request.map);
  if (!map_text) return fail("cannot read " + request.map + ", the linker's map");
  auto inputs = linked_files(*map_text, request.map);
  if (!inputs) return std::unexpected(inputs.error());

  // Each file of the link by the path the map gives it, made absolute, and
  // by its real path, which says where it came from.
  struct Linked {
    std::string name;  // the file's name, as the notices list it
    std::string path;  // its real path
    // Set in the first loop for a file of the sysroot or one built here, and for the others only
    // after dpkg has answered.
    std::optional<Origin> origin;
  };
  std::vector<Linked> linked;
  std::vector<std::string> asked;  // of dpkg, once: each query reads its whole database
  // Read when the first file from the sysroot turns up, and then used for the rest.
  std::optional<std::map<std::string, Origin>> sysroot_files;
  const std::string isal = request.build + "/isal/";
  for (const std::string& input : *inputs) {
    std::filesystem::path absolute(input);
    // Relative paths in the map are taken from the build directory.
    if (absolute.is_relative()) absolute = std::filesystem::path(request.build) / absolute;
    // The name comes from the map's path before links are resolved, so the notices list the file
    // as the link named it.
    Linked file{absolute.filename().string(),
                system.real_path(absolute.lexically_normal().string()), std::nullopt};
    if (!request.sysroot.empty() && file.path.starts_with(request.sysroot + "/")) {
      if (!sysroot_files) {
        const std::string where = request.sysroot + "/packages.txt";
        const auto listed = system.read_file(where);
        if (!listed)
          return fail("cannot read " + where + ", which says where the sysroot's files came from");
        auto read = sysroot_packages(*listed, where, request.sysroot);
        if (!read) return std::unexpected(read.error());
        sysroot_files = std::move(*read);
      }
      // Cutting off the sysroot leaves the leading slash: with sysroot "/s", "/s/usr/lib/libc.a"
      // becomes "/usr/lib/libc.a", as the list's keys are written. This needs request.sysroot
      // without a slash at its end.
      const auto found = sysroot_files->find(file.path.substr(request.sysroot.size()));
      // There is no falling back to dpkg here, which describes this machine's packages and not the
      // sysroot's.
      if (found == sysroot_files->end()) {
        return fail("cannot tell which package " + file.path + ", linked into " + request.artifact +
                    ", came from");
      }
      file.origin = found->second;
    } else if (file.path.starts_with(isal)) {
      // A library built here from a Debian source package (ISA-L's:
      // extract/isal.cmake), which says so beside it.
      const std::string where = request.build + "/isal/notice.txt";
      // Without the note the origin stays empty and the file is put to dpkg like any other.
      if (const auto notice = system.read_file(where)) {
        const std::string first = notice->substr(0, notice->find('\n'));
        const auto fields = split(first, '\t');
        if (fields.size() != 3 || fields[0].empty() || fields[1].empty() || fields[2].empty()) {
          return fail(line_of(where, 1) + ": not \"SOURCE\\tCHANGELOG\\tCOPYRIGHT\"");
        }
        // The version is the source package's changelog's first entry's.
        const std::string changelog(fields[1]);
        const auto text = system.read_file(changelog);
        if (!text) return fail("cannot read " + changelog + ", named by " + where);
        auto head = changelog_head(*text, changelog);
        if (!head) return std::unexpected(head.error());
        // The version is taken from this changelog, so one belonging to another source would give
        // a wrong version under the right name.
        if (head->source != fields[0]) {
          return fail(line_of(changelog, head->line) + ": the changelog of \"" +
                      shown(head->source) + "\", not of \"" + shown(fields[0]) + "\" as " + where +
                      " says");
        }
        file.origin = Origin{std::string(fields[0]),
                             "(built here from this source)",
                             {std::string(fields[0]), head->version},
                             std::string(fields[2]),
                             {}};
      }
    }
    if (!file.origin) {
      // Both spellings go into one query; which of them dpkg knows is sorted out when the sections
      // are made.
      for (std::string& name : other_names(file.path)) add_once(asked, std::move(name));
    }
    linked.push_back(std::move(file));
  }
  std::map<std::string, std::string> owners;
  std::map<std::string, Origin> packages;
  // When each file came from the sysroot or was built here, dpkg is not called at all.
  if (!asked.empty()) {
    auto answer = system.dpkg_search(asked);
    if (!answer) return std::unexpected(answer.error());
    auto read = dpkg_owners(*answer, "dpkg-query -S's answer");
    if (!read) return std::unexpected(read.error());
    owners = std::move(*read);
    std::vector<std::string> names;
    for (const auto& [path, package] : owners) add_once(names, package);
    // An empty list of names must not go to dpkg_show: as the query for installed packages below
    // shows, that asks about all of them.
    if (!names.empty()) {
      auto shown_packages = system.dpkg_show(kDpkgPackageFormat, names);
      if (!shown_packages) return std::unexpected(shown_packages.error());
      auto read_packages = dpkg_packages(*shown_packages, "dpkg-query -W's answer");
      if (!read_packages) return std::unexpected(read_packages.error());
      packages = std::move(*read_packages);
    }
  }

  // By source package: the binary packages, the files linked, the
  // copyright, and the source packages they were built from.
  std::vector<Section> sections;
  for (Linked& file : linked) {
    if (!file.origin) {
      for (const std::string& name : other_names(file.path)) {
        const auto owner = owners.find(name);
        if (owner == owners.end()) continue;
        if (const auto package = packages.find(owner->second); package != packages.end())
          file.origin = package->second;
        // The first spelling that has an owner decides, even if its package is not described; the
        // file then fails below.
        break;
      }
    }
    if (!file.origin) {
      return fail("cannot tell which Debian package " + file.path + ", linked into " +
                  request.artifact +
                  ", comes from (dpkg-query -S knows it not): its notice cannot be given");
    }
    const Origin& origin = *file.origin;
    auto section = std::find_if(sections.begin(), sections.end(),
                                [&](const Section& s) { return s.source == origin.source; });
    if (section == sections.end()) {
      sections.push_back({origin.source, {}, {}, origin.copyright, {}});
      // push_back may move the elements, so the iterator has to be taken anew.
      section = sections.end() - 1;
    }
    add_once(section->packages, origin.package + " " + origin.version);
    add_once(section->files, file.name);
    for (const SourcePackage& from : origin.built_from) add_once(section->built_from, from);
  }
  // Sorting makes the text independent of the order in which the linker met the files.
  std::sort(sections.begin(), sections.end(),
            [](const Section& a, const Section& b) { return a.source < b.source; });

  // What is installed here, by source package, for the copyright files of
  // what the packages were built from: that of a package of that source on
  // this machine (the build machine's own libc6 for glibc, gcc-12-base for
  // gcc-12, ...).
  std::optional<std::multimap<std::string, Installed>> installed;
  for (const Section& section : sections) {
    if (section.built_from.empty() || installed) continue;
    auto answer = system.dpkg_show(kDpkgInstalledFormat, {});
    if (!answer) return std::unexpected(answer.error());
    auto read = dpkg_installed(*answer, "dpkg-query -W's answer of what is installed");
    if (!read) return std::unexpected(read.error());
    installed = std::move(*read);
  }

  std::string text = "Notices for " + request.artifact + "\n\n" + request.artifact +
                     " writes out the source of " + request.name + " " + request.version +
                     ", which it carries, under\nthe licences that source states. The program "
                     "itself, " +
                     request.program +
                     ", is made with\nfenu-src, under the MIT licence below. Linked into it are "
                     "the libraries below,\nfrom Debian's packages, each under the terms of its "
                     "Debian copyright file,\ngiven in full. Where the corresponding source of "
                     "each is, and of the program,\nis said after them, under \"Corresponding "
                     "source\"; the licence texts the\ncopyright files refer to follow, in "
                     "full.\n\nContents:\n  fenu-src (MIT)\n";
  for (const Section& section : sections) {
    text += "  " + name_version(section.source) + ": " + join(section.packages, ", ") + "\n";
    if (!section.built_from.empty())
      text += "    built from " + join(section.built_from, ", ") + "\n";
  }
  const auto license = system.read_file(request.license);
  if (!license) return fail("cannot read " + request.license + ", this project's licence");
  text += "\n" + std::string(kRule) + "\nfenu-src\n" + std::string(kRule) + "\n" + *license;
  for (Section& section : sections) {
    std::sort(section.files.begin(), section.files.end());
    const auto copyright = system.read_file(section.copyright);
    if (!copyright) {
      return fail(section.copyright + ", the copyright of what " + request.artifact +
                  " links from " + name_version(section.source) + ", does not exist");
    }
    text += "\n" + std::string(kRule) + "\nSource package " + name_version(section.source) +
            ", of " + join(section.packages, ", ") + "\nlinked: " + join(section.files, ", ") +
            "\n" + std::string(kRule) + "\n" + *copyright;
    for (const SourcePackage& from : section.built_from) {
      std::optional<std::string> carried;
      std::string carrier;
      // Found by the source's name alone, so the installed version may be another than the one
      // built from. The heading therefore names the package and version that the text was taken
      // from.
      const auto [first, last] = installed->equal_range(from.name);
      for (auto it = first; it != last && !carried; ++it) {
        carried = system.read_file("/usr/share/doc/" + it->second.package + "/copyright");
        carrier = it->second.package + " " + it->second.version;
      }
      if (!carried) {
        return fail(request.artifact + " links what Debian built from the source package " +
                    from.name +
                    ", and no package of it on this machine has its copyright file: its notice "
                    "cannot be given (install one, such as the build machine's own)");
      }
      text += "\n" + std::string(kRule) + "\nSource package " + name_version(from) + ", which " +
              name_version(section.source) + " was built from\n(its copyright file as " + carrier +
              " carries it)\n" + std::string(kRule) + "\n" + *carried;
    }
  }

  // The corresponding source: which source packages the release carries,
  // each verified where it is held, and where each is.
  std::vector<LinkedSource> linked_sources;
  for (const Section& section : sections)
    linked_sources.push_back({section.source, section.built_from});
  const std::vector<SourceDecision> decisions = decide_sources(linked_sources, request.carry);
  std::map<SourcePackage, std::vector<DscFile>> carried;
  Notices out;
  std::string missing;  // every package that cannot be had, each named
  for (const SourceDecision& decision : decisions) {
    // A package that is not carried stays in `decisions`, which sources_section gets in full.
    if (!decision.carried) continue;
    auto held = system.source_files(decision.package, "linked into " + request.artifact);
    if (!held) {
      // Each failure is noted and the loop goes on, so one run names everything that has to be
      // fetched.
      missing += (missing.empty() ? "" : "\n") + held.error().message;
      continue;
    }
    std::vector<DscFile>& files = carried[decision.package];
    for (NoticesSystem::Held& file : *held) {
      files.push_back(file.file);
      // The path may be moved away here because the line before copied only file.file.
      out.sources.push_back({file.file.name, file.file.sha256, std::move(file.path)});
    }
  }
  if (!missing.empty()) return fail(missing);
  auto licences = licence_texts(text, request.artifact, request.licences, system);
  if (!licences) return std::unexpected(licences.error());
  const OwnSource own{request.commit, request.source_archive, request.source_url, request.patch};
  out.text = std::move(text) + sources_section(own, decisions, carried, request.carry) +
             licences_section(*licences);
  return out;
}

}  // namespace fenu::decide
