/*
 * Turns text from dpkg, apt and earlier notices into source packages, decides which of them a
 * release carries, and writes the result back out as notice text. What parse_notices_contents
 * reads goes to decide_sources, and its decisions go to sources_section together with the file
 * lists the caller supplies. The parsers give up at the first entry they cannot read and return an
 * error in place of a partial list. owner_of instead answers with an empty string when nothing
 * matches. No state is kept here between calls.
 */
#include "release/sources.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace fenu::release {

namespace {

constexpr std::string_view kRule =
    "------------------------------------------------------------------------";

// Names and versions must both pass this. Refusing blanks, commas and parentheses keeps the
// separators of both list formats out of a part, so a badly split item fails here rather than
// becoming an odd package name.
bool is_word(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](unsigned char c) {
    return c <= ' ' || c == ',' || c == '(' || c == ')' || c >= 0x7f;
  });
}

// "NAME VERSION", as the notices write a source package.
Result<SourcePackage> name_and_version(std::string_view text) {
  // Splits at the first space only. A second space lands in the version part, where is_word
  // refuses it, so "glibc 2.36-8 x" is an error.
  size_t space = text.find(' ');
  // The npos test has to come first: space + 1 would wrap to 0 and the whole text would be taken
  // as the version.
  if (space == std::string_view::npos || !is_word(text.substr(0, space)) ||
      !is_word(text.substr(space + 1))) {
    return fail("\"" + std::string(text) + "\" is not a source package and its version");
  }
  return SourcePackage{std::string(text.substr(0, space)), std::string(text.substr(space + 1))};
}

// Gives at least one item, even for empty text. A trailing ", " leaves an empty last item, which
// the callers' word checks then refuse.
std::vector<std::string_view> split_list(std::string_view text) {
  std::vector<std::string_view> items;
  for (;;) {
    size_t comma = text.find(", ");
    // With no comma left, substr(0, npos) takes the whole remainder, so the last item needs no
    // case of its own.
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 2);
  }
}

std::string with_commas(uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so each insertion falls left of the earlier ones and their positions
  // stay valid: 19363988 becomes 19363,988 at 5, then 19,363,988 at 2, and stops there.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

std::string shown(const SourcePackage& package) { return package.name + " " + package.version; }

Result<std::vector<SourcePackage>> parse_built_using(std::string_view field) {
  std::vector<SourcePackage> out;
  // find_first_not_of gives npos for a field of blanks alone; the min turns that into removing the
  // whole field.
  field.remove_prefix(std::min(field.size(), field.find_first_not_of(" \t")));
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  // A blank field means no packages and is no error. It must return before split_list, whose
  // single empty item would be refused below.
  if (field.empty()) return out;
  for (std::string_view item : split_list(field)) {
    // The leading space is part of the match, so an item with no name, such as "(= 1)", is not
    // found, and neither is any other relation, such as ">=".
    size_t open = item.find(" (= ");
    if (open == std::string_view::npos || !item.ends_with(")") || !is_word(item.substr(0, open))) {
      return fail("\"" + std::string(item) + "\" in Built-Using is not NAME (= VERSION)");
    }
    // Skips the four characters of " (= " and drops the closing parenthesis: "glibc (= 2.36-8)"
    // has 16 characters and open at 5, leaving 16 - 5 - 5 = 6 for "2.36-8". The match ends in a
    // space, so the parenthesis lies beyond it and the length cannot go below zero.
    std::string_view version = item.substr(open + 4, item.size() - open - 5);
    if (!is_word(version)) {
      return fail("\"" + std::string(item) + "\" in Built-Using is not NAME (= VERSION)");
    }
    out.push_back({std::string(item.substr(0, open)), std::string(version)});
  }
  return out;
}

// Packages are returned in the order listed, repeats included; decide_sources is what reduces them
// to one each.
Result<std::vector<LinkedSource>> parse_notices_contents(std::string_view notices) {
  std::vector<std::string_view> lines = text_lines(notices);
  auto start = std::find(lines.begin(), lines.end(), "Contents:");
  if (start == lines.end()) return fail("the notices have no Contents");
  std::vector<LinkedSource> out;
  // The list ends at the first empty line, so the notices' further text is never parsed as
  // packages.
  for (auto it = start + 1; it != lines.end() && !it->empty(); ++it) {
    std::string_view line = *it;
    // Tested before the two-space form, whose check below refuses deeper indentation and would
    // reject these lines.
    if (line.starts_with("    built from ")) {
      if (out.empty()) return fail("\"" + std::string(line) + "\" follows no source package");
      // 15 is the length of the prefix just matched, its four spaces and last blank included.
      line.remove_prefix(15);
      for (std::string_view item : split_list(line)) {
        auto from = name_and_version(item);
        if (!from) return std::unexpected(from.error());
        out.back().built_from.push_back(*from);
      }
      continue;
    }
    // Exactly two spaces are accepted, so a line indented in some other way is an error and not
    // silently skipped.
    if (!line.starts_with("  ") || line.starts_with("   ")) {
      return fail("\"" + std::string(line) + "\" in the notices' contents is not understood");
    }
    line.remove_prefix(2);
    if (line == "fenu-src (MIT)") continue;  // this project's own
    // The space after the colon matters: in "zlib 1:1.2.13.dfsg-1: zlib1g-dev" the epoch's colon
    // has none, so the cut falls after the full version. The binary packages after it are not
    // read.
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
      return fail("\"" + std::string(line) + "\" in the notices' contents is not understood");
    }
    auto package = name_and_version(line.substr(0, colon));
    if (!package) return std::unexpected(package.error());
    out.push_back({*package, {}});
  }
  return out;
}

// The match is exact and case-sensitive, and an empty setting is an error, so there is no silent
// default.
Result<Carry> parse_carry(std::string_view setting) {
  if (setting == "REQUIRED") return Carry::kRequired;
  if (setting == "ALL") return Carry::kAll;
  if (setting == "OFF") return Carry::kOff;
  return fail("FENU_LIBRARY_SOURCES must be REQUIRED, ALL or OFF, not \"" + std::string(setting) +
              "\"");
}

std::vector<SourceDecision> decide_sources(const std::vector<LinkedSource>& linked, Carry carry) {
  std::vector<SourceDecision> out;
  std::set<SourcePackage> seen;
  // Reads d.asked under kRequired, so asked must be settled before this is called. kAll looks at
  // the terms alone and still leaves out what is not linked.
  auto carried = [carry](const SourceDecision& d) {
    switch (carry) {
      case Carry::kOff:
        return false;
      case Carry::kAll:
        return d.terms.terms != Terms::kNotLinked;
      case Carry::kRequired:
        break;
    }
    return d.asked;
  };
  // The packages built from are judged first, because a packaging source's own answer depends on
  // theirs, but they are appended after it.
  for (const LinkedSource& source : linked) {
    std::vector<SourceDecision> from;
    bool any_asked = false;
    for (const SourcePackage& package : source.built_from) {
      SourceDecision d{package, terms_of(package.name), false, false, shown(source.package)};
      d.asked = d.terms.terms == Terms::kSource;
      d.carried = carried(d);
      any_asked = any_asked || d.asked;
      from.push_back(std::move(d));
    }
    SourceDecision self{source.package, terms_of(source.package.name), false, false, ""};
    switch (self.terms.terms) {
      case Terms::kSource:
        self.asked = true;
        break;
      case Terms::kPackaging:
        // Its scripts built what asks for its source; with nothing named
        // as built from, what it packages is not known.
        self.asked = any_asked || source.built_from.empty();
        break;
      case Terms::kNotice:
      case Terms::kNotLinked:
        break;
    }
    self.carried = carried(self);
    // The key is name and version together, so two versions of one package are two entries. For a
    // repeat the first decision stands, with its into: gcc-12 named under two packages keeps the
    // first as the one it was built into.
    if (seen.insert(self.package).second) out.push_back(std::move(self));
    for (SourceDecision& d : from) {
      if (seen.insert(d.package).second) out.push_back(std::move(d));
    }
  }
  return out;
}

std::string sources_section(const OwnSource& own, const std::vector<SourceDecision>& decisions,
                            const std::map<SourcePackage, std::vector<DscFile>>& files,
                            Carry carry) {
  std::string text = "\n" + std::string(kRule) + "\nCorresponding source\n" + std::string(kRule) +
                     "\nfenu-src, commit " + own.commit + ": " + own.archive + "\n";
  if (!own.patch.empty()) {
    text +=
        "  and the changes to its files that were not committed when this release was\n"
        "  built: " +
        own.patch + " (git apply it in the directory " + own.archive + " unpacks into)\n";
  }
  text +=
      "\nEach library's corresponding source is the Debian source package named with it, at\n"
      "the version given. Those this release carries are in sources/: the .dsc and the files\n"
      "it lists, each below with its size and SHA-256, as SHA256SUMS lists them too\n"
      "(dpkg-source -x sources/NAME.dsc unpacks one).\n";
  for (const SourceDecision& d : decisions) {
    text += "\n" + shown(d.package);
    // Only a package reached through another has this, giving for example "glibc 2.36-8, which
    // cross-toolchain-base 66 was built from".
    if (!d.into.empty()) text += ", which " + d.into + " was built from";
    if (!d.terms.licence.empty()) text += " (" + std::string(d.terms.licence) + ")";
    auto carried = files.find(d.package);
    // A package is called carried only if files also has an entry for it, since the lines below
    // name its files.
    if (d.carried && carried != files.end()) {
      text += ": carried, in sources/\n";
      for (const DscFile& file : carried->second) {
        text += "  sources/" + file.name + "  " + with_commas(file.size) + " bytes  SHA-256 " +
                file.sha256 + "\n";
      }
    } else if (d.asked && carry == Carry::kOff) {
      // Reached only with kOff, and only where the licence asks; other packages in such a build
      // get the plain wording below.
      text +=
          ": NOT carried, though its licence asks for it: this build was made with\n"
          "  FENU_LIBRARY_SOURCES=OFF, and its dist/ is not to be published as it is\n";
    } else {
      text += ": not carried (apt-get source " + d.package.name + "=" + d.package.version + ")\n";
    }
    text += "  " + std::string(d.terms.why) + "\n";
  }
  return text;
}

std::string licences_section(const std::vector<LicenceText>& texts) {
  std::string out;
  for (const LicenceText& licence : texts) {
    out += "\n" + std::string(kRule) + "\nLicence text:";
    for (const std::string& name : licence.names) out += " /usr/share/common-licenses/" + name;
    out += "\n" + std::string(kRule) + "\n" + licence.text;
    // The empty test guards back(), which must not be called on an empty string. The added newline
    // keeps the next rule on a line of its own.
    if (!licence.text.empty() && licence.text.back() != '\n') out += "\n";
  }
  return out;
}

Result<std::vector<IndexedFile>> parse_print_uris(std::string_view output) {
  std::vector<IndexedFile> out;
  for (std::string_view line : text_lines(output)) {
    // apt mixes messages with its answer; only lines that open with a quote describe a file.
    // Output with none gives an empty list, not an error.
    if (!line.starts_with("'")) continue;
    size_t close = line.find("' ", 1);
    if (close == std::string_view::npos) {
      return fail("apt's line \"" + std::string(line) + "\" is not 'URI' NAME SIZE HASH");
    }
    std::string_view rest = line.substr(close + 2);
    size_t space1 = rest.find(' ');
    // A missing first space is passed on as npos, so the one test below covers both.
    size_t space2 = space1 == std::string_view::npos ? space1 : rest.find(' ', space1 + 1);
    if (space2 == std::string_view::npos) {
      return fail("apt's line \"" + std::string(line) + "\" is not 'URI' NAME SIZE HASH");
    }
    std::string_view name = rest.substr(0, space1);
    std::string_view size = rest.substr(space1 + 1, space2 - space1 - 1);
    std::string_view hash = rest.substr(space2 + 1);
    // 7 is the length of "SHA256:" and 64 that of the digest in hex. The exact length also refuses
    // anything trailing the digest.
    if (!hash.starts_with("SHA256:") || hash.size() != 7 + 64 ||
        !std::all_of(hash.begin() + 7, hash.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
      return fail("apt gives no SHA-256 of " + std::string(name) + " (\"" + std::string(hash) +
                  "\")");
    }
    // Nineteen digits is the most that cannot overflow: 9999999999999999999 is below 2^64, while
    // some twenty-digit numbers are not.
    if (size.empty() || size.size() > 19 || !std::all_of(size.begin(), size.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      return fail("apt gives \"" + std::string(size) + "\" as the size of " + std::string(name));
    }
    IndexedFile file{std::string(line.substr(1, close - 1)), std::string(name), 0, ""};
    for (char c : size) file.size = file.size * 10 + static_cast<uint64_t>(c - '0');
    // Digests are stored in lower case, so either spelling from apt gives the same string.
    for (char c : hash.substr(7)) {
      file.sha256 += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    out.push_back(std::move(file));
  }
  return out;
}

std::string owner_of(std::string_view dpkg_search_output, std::string_view path) {
  for (std::string_view line : text_lines(dpkg_search_output)) {
    // A diversion line can end in the same path, and its "diversion by foo from" would then be
    // taken for the owner.
    if (line.starts_with("diversion ")) continue;
    size_t colon = line.rfind(": ");
    // The whole path must be equal, so an answer for libc.a.old does not count for libc.a.
    if (colon == std::string_view::npos || line.substr(colon + 2) != path) continue;
    std::string_view packages = line.substr(0, colon);
    // Where several packages share the path the first is taken. Its architecture stays on, as in
    // "libc6-dev:amd64".
    return std::string(packages.substr(0, packages.find(", ")));
  }
  return "";
}

}  // namespace fenu::release
