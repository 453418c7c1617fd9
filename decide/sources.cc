/*
 * Decides which Debian source packages a release carries, and writes the text that says so.
 * parse_carry() gives the policy, decide_sources() applies it to what is linked, and
 * sources_section() puts the decisions in words next to the files gathered for them.
 * parse_print_uris() is a separate path, which turns apt's output into the entries SourceCache
 * checks its files against. The functions here keep no state between calls.
 */
#include "decide/sources.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "decide/lines.h"

namespace fenu::decide {

namespace {

std::string with_commas(uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so an insertion does not shift the places still to come: 1234567 becomes
  // 1234,567 with `at` 7, then 1,234,567 with `at` 4.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

std::string name_version(const SourcePackage& package) {
  return package.name + " " + package.version;
}

// Matched whole and in capitals; an empty or lowercase setting is an error, not a default.
Result<Carry> parse_carry(std::string_view setting) {
  if (setting == "REQUIRED") return Carry::kRequired;
  if (setting == "ALL") return Carry::kAll;
  if (setting == "OFF") return Carry::kOff;
  return fail("FENU_LIBRARY_SOURCES must be REQUIRED, ALL or OFF, not \"" + std::string(setting) +
              "\"");
}

// Each linked package gives a decision on itself, then on those it was built from. With kRequired,
// an X of kPackaging terms built from A (kSource) and B (kNotice) yields X, A, B in that order: X
// and A asked for and carried, B neither.
std::vector<SourceDecision> decide_sources(const std::vector<LinkedSource>& linked, Carry carry) {
  std::vector<SourceDecision> out;
  std::set<SourcePackage> seen;
  // kOff carries nothing and kAll everything but kNotLinked, asked for or not; kRequired comes
  // down to `asked`, which must therefore be set before this is called.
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
  for (const LinkedSource& source : linked) {
    // Gathered before the package itself is judged, since kPackaging needs `any_asked`, yet added
    // to the result after it.
    std::vector<SourceDecision> from;
    bool any_asked = false;
    for (const SourcePackage& package : source.built_from) {
      SourceDecision d{package, terms_of(package.name), false, false, name_version(source.package)};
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
    // A package already decided is skipped, so its first decision stands, with the `into` it had
    // then.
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
                     "\nfenu-src, commit " + own.commit + ": " + own.archive +
                     ", published with it" + (own.url.empty() ? "" : " and at " + own.url) + "\n";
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
      "(dpkg-source -x sources/NAME.dsc unpacks one); each other is had with apt-get source\n"
      "NAME=VERSION, or from snapshot.debian.org/package/NAME/VERSION/.\n";
  for (const SourceDecision& d : decisions) {
    text += "\n" + name_version(d.package);
    if (!d.into.empty()) text += ", which " + d.into + " was built from";
    if (!d.terms.licence.empty()) text += " (" + std::string(d.terms.licence) + ")";
    auto carried = files.find(d.package);
    // Listed as carried only where `files` has its entry as well, so the text names no file that
    // was not gathered.
    if (d.carried && carried != files.end()) {
      text += ": carried, in sources/\n";
      for (const DscFile& file : carried->second) {
        text += "  sources/" + file.name + "  " + with_commas(file.size) + " bytes  SHA-256 " +
                file.sha256 + "\n";
      }
    } else if (d.asked && carry == Carry::kOff) {
      // Under kOff nothing is carried, so this branch sets a package that asks for its source
      // apart from one that does not.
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
    // Lets the rule of the next licence start on a line of its own.
    if (!licence.text.empty() && licence.text.back() != '\n') out += "\n";
  }
  return out;
}

Result<std::vector<IndexedFile>> parse_print_uris(std::string_view output) {
  std::vector<IndexedFile> out;
  Lines lines(output);
  while (const auto next = lines.next()) {
    const std::string_view line = *next;
    // Only lines that open with a quote are taken as entries; from there on, one that does not fit
    // fails the whole parse instead of being dropped.
    if (!line.starts_with("'")) continue;
    size_t close = line.find("' ", 1);
    if (close == std::string_view::npos) {
      return fail("apt's line \"" + std::string(line) + "\" is not 'URI' NAME SIZE HASH");
    }
    std::string_view rest = line.substr(close + 2);
    size_t space1 = rest.find(' ');
    size_t space2 = space1 == std::string_view::npos ? space1 : rest.find(' ', space1 + 1);
    if (space2 == std::string_view::npos) {
      return fail("apt's line \"" + std::string(line) + "\" is not 'URI' NAME SIZE HASH");
    }
    std::string_view name = rest.substr(0, space1);
    std::string_view size = rest.substr(space1 + 1, space2 - space1 - 1);
    std::string_view hash = rest.substr(space2 + 1);
    // Seven characters of "SHA256:" and 64 hexadecimal digits. `hash` runs to the end of the line,
    // so anything after the digest fails here too.
    if (!hash.starts_with("SHA256:") || hash.size() != 7 + 64 ||
        !std::all_of(hash.begin() + 7, hash.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
      return fail("apt gives no SHA-256 of " + std::string(name) + " (\"" + std::string(hash) +
                  "\")");
    }
    // At most 19 digits keep the sum below within 64 unsigned bits: the largest,
    // 9999999999999999999, is less than 18446744073709551615.
    if (size.empty() || size.size() > 19 || !std::all_of(size.begin(), size.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      return fail("apt gives \"" + std::string(size) + "\" as the size of " + std::string(name));
    }
    IndexedFile file{std::string(line.substr(1, close - 1)), std::string(name), 0, ""};
    for (char c : size) file.size = file.size * 10 + static_cast<uint64_t>(c - '0');
    // Lowercased to match what Sha256::hex() gives, as files_of() compares the two as text.
    for (char c : hash.substr(7)) {
      file.sha256 += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace fenu::decide
