// Which Debian source packages the release carries in dist/sources/, for
// the libraries an artifact links, and what its notices say of each: where
// its source is, or why it is not carried. Read from what the notices list
// (each source package at its version, and those it was built from), and
// from what dpkg and apt say, as text.
#pragma once

#include <compare>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "release/dsc.h"
#include "release/licences.h"

namespace fenu::release {

struct SourcePackage {
  std::string name;
  std::string version;  // its epoch included
  friend auto operator<=>(const SourcePackage&, const SourcePackage&) = default;
};

std::string shown(const SourcePackage& package);  // "glibc 2.36-8"

// A source package an artifact links from, and those Debian built its
// libraries from (its Built-Using).
struct LinkedSource {
  SourcePackage package;
  std::vector<SourcePackage> built_from;
};

// A Built-Using field: "gcc-12 (= 12.2.0-14), glibc (= 2.36-8)".
Result<std::vector<SourcePackage>> parse_built_using(std::string_view field);

// The source packages a notices file lists in its contents: a line
// "  SOURCE VERSION: PACKAGES" each, and under it, where Debian built it
// from others, "    built from SOURCE VERSION, SOURCE VERSION".
Result<std::vector<LinkedSource>> parse_notices_contents(std::string_view notices);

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

// What the notices add: this project's own source, then each library's,
// naming every file of those carried (under sources/) with its size and
// digest, as `files` gives them (the .dsc, then each file it lists); then
// the reason for each.
struct OwnSource {
  std::string commit;   // the commit id, or why it is not known
  std::string archive;  // the file holding it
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

// The package that owns `path`, from `dpkg-query -S PATH`'s answer
// ("libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a"); empty where it
// names none.
std::string owner_of(std::string_view dpkg_search_output, std::string_view path);

}  // namespace fenu::release
