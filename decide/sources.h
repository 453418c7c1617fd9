// Which Debian source packages the release carries in dist/sources/, for
// the libraries an artifact links, and what its notices say of each: where
// its source is, or why it is not carried.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "decide/dsc.h"
#include "decide/licences.h"
#include "error.h"

namespace fenu::decide {

// A rule between the notices' parts.
inline constexpr std::string_view kRule =
    "------------------------------------------------------------------------";

struct SourcePackage {
  std::string name;
  std::string version;  // its epoch included
  friend auto operator<=>(const SourcePackage&, const SourcePackage&) = default;
};

// "glibc 2.36-8", as the notices name a source package.
std::string name_version(const SourcePackage& package);

// A source package an artifact links from, and those Debian built its
// libraries from (its Built-Using).
struct LinkedSource {
  SourcePackage package;
  std::vector<SourcePackage> built_from;
};

// Which source packages the release carries: those whose licence asks for
// it (kRequired), every one linked (kAll), or none (kOff: a build that is
// not for publishing).
enum class Carry { kRequired, kAll, kOff };
Result<Carry> parse_carry(std::string_view setting);  // REQUIRED, ALL or OFF

struct SourceDecision {
  SourcePackage package;
  SourceTerms terms;
  bool asked = false;    // its licence asks for its source
  bool carried = false;  // the release carries it
  std::string into;      // for one built from: the package it was built into
};

// For each source package `linked` names, itself and then those it was
// built from, each once: whether its source goes into the release.
std::vector<SourceDecision> decide_sources(const std::vector<LinkedSource>& linked, Carry carry);

// What the notices say of the corresponding source: this project's own,
// then each library's, naming every file of those carried (under sources/)
// with its size and digest, as `files` gives them (the .dsc, then each
// file it lists), and the reason for each.
struct OwnSource {
  std::string commit;   // the commit id, or why it is not known
  std::string archive;  // the file holding it
  std::string url;      // where else it is published, or empty
  std::string patch;    // the file holding changes not committed; empty: none
};
std::string sources_section(const OwnSource& own, const std::vector<SourceDecision>& decisions,
                            const std::map<SourcePackage, std::vector<DscFile>>& files,
                            Carry carry);

// A licence text a copyright file refers to, by every name that led to it.
struct LicenceText {
  std::vector<std::string> names;  // under /usr/share/common-licenses
  std::string text;
};
std::string licences_section(const std::vector<LicenceText>& texts);

// What `apt-get source --print-uris` says of one file of a source package.
struct IndexedFile {
  std::string uri;
  std::string name;
  uint64_t size = 0;
  std::string sha256;
};
Result<std::vector<IndexedFile>> parse_print_uris(std::string_view output);

}  // namespace fenu::decide
