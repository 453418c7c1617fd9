#include "decide/licences.h"

#include <algorithm>
#include <cctype>

namespace fenu::decide {

namespace {

// A source package's name: exactly `name`, or `name` then digits (gcc-12,
// gcc-14), or either then "-" and anything (cross-toolchain-base-ports,
// gcc-12-cross-mipsen).
bool names(std::string_view source, std::string_view name, bool numbered, bool flavoured) {
  // Eats the source name from the left: the fixed name, then the digits if `numbered`, and what
  // remains decides. "gcc-12-cross" against "gcc-" leaves "12-cross", then "-cross", which passes
  // only if `flavoured`.
  if (!source.starts_with(name)) return false;
  source.remove_prefix(name.size());
  if (numbered) {
    size_t digits = 0;
    // The cast matters: isdigit is undefined for a negative char.
    while (digits < source.size() && std::isdigit(static_cast<unsigned char>(source[digits]))) {
      ++digits;
    }
    // Without a digit the entry does not apply, which keeps "gcc-defaults" and a bare "gcc-" away
    // from the numbered gcc entries.
    if (digits == 0) return false;
    source.remove_prefix(digits);
  }
  // A lone "-" is not a suffix, so "cross-toolchain-base-" is refused here.
  return source.empty() || (flavoured && source.starts_with("-") && source.size() > 1);
}

struct Entry {
  std::string_view name;
  bool numbered;   // a version in the name: gcc-12
  bool flavoured;  // and any "-SUFFIX": cross-toolchain-base-ports
  SourceTerms terms;
};

// Shared by the three packaging entries. It is a view of a string literal, as the other texts in
// the table are, so the copies terms_of returns stay valid.
constexpr std::string_view kPackagingWhy =
    "It builds the libraries of the source packages it was built from (its Built-Using) for "
    "a cross compiler: their licences are its terms, and its build scripts are part of their "
    "corresponding source.";

// The table, first match wins: what each source package's Debian copyright
// file says of the files a static program links from it.
constexpr Entry kTable[] = {
    {"glibc",
     false,
     false,
     {Terms::kSource, "LGPL-2.1-or-later",
      "Its licence (section 6) asks whoever distributes a program linked with it to give the "
      "library's complete corresponding source with it."}},
    {"gcc-mingw-w64", false, false, {Terms::kPackaging, "", kPackagingWhy}},
    {"gcc-",
     true,
     false,
     {Terms::kNotice, "GPL-3.0-or-later WITH GCC-exception-3.1",
      "The GCC Runtime Library Exception lets a program its runtime libraries are linked into "
      "be distributed on any terms: its notice is what it asks."}},
    {"gcc-", true, true, {Terms::kPackaging, "", kPackagingWhy}},
    {"cross-toolchain-base", false, true, {Terms::kPackaging, "", kPackagingWhy}},
    {"zlib", false, false, {Terms::kNotice, "Zlib", "Its licence asks that its notice be kept."}},
    {"libz-mingw-w64",
     false,
     false,
     {Terms::kNotice, "Zlib", "Its licence asks that its notice be kept."}},
    {"libisal",
     false,
     false,
     {Terms::kNotice, "BSD-3-Clause",
      "Its licence asks that its notice be given with the program."}},
    {"mingw-w64",
     false,
     false,
     {Terms::kNotice, "ZPL-2.1 AND public domain",
      "What a program links of it, its C runtime, asks for its notice only (its files under "
      "the LGPL are headers of interfaces the program does not use)."}},
    {"binutils",
     false,
     true,
     {Terms::kNotLinked, "",
      "The assembler and linker the libraries were built with: no part of them is in the "
      "program."}},
    {"linux",
     false,
     false,
     {Terms::kNotLinked, "",
      "The kernel's headers the C library was built with, under the Linux syscall note, which "
      "leaves programs that use the kernel's services outside its terms."}},
};

constexpr SourceTerms kUnknown = {
    Terms::kSource, "",
    "Its terms are not known to this release: its source is carried, as the strictest licence "
    "would ask."};

constexpr std::string_view kCommonLicenses = "/usr/share/common-licenses/";

}  // namespace

// Order matters where entries overlap: "gcc-12" fits both "gcc-" entries, and the unflavoured one
// must come first for it to be kNotice; "gcc-12-cross" fails that one and reaches the kPackaging
// entry. A new entry belongs before any broader one that would also accept its name.
SourceTerms terms_of(std::string_view source) {
  for (const Entry& entry : kTable) {
    if (names(source, entry.name, entry.numbered, entry.flavoured)) return entry.terms;
  }
  return kUnknown;
}

// Finds each occurrence of the directory's path, reads the longest run of name characters after
// it, then trims the end. "LGPL-2.1." is read whole and loses its last full stop, while the inner
// one stays.
std::vector<std::string> licence_references(std::string_view copyright) {
  std::vector<std::string> found;
  for (size_t at = copyright.find(kCommonLicenses); at != std::string_view::npos;
       at = copyright.find(kCommonLicenses, at + 1)) {
    size_t start = at + kCommonLicenses.size();
    size_t end = start;
    while (end < copyright.size()) {
      unsigned char c = static_cast<unsigned char>(copyright[end]);
      if (!std::isalnum(c) && c != '.' && c != '+' && c != '_' && c != '-') break;
      ++end;
    }
    // A sentence's full stop, or a dash, is no part of the name.
    while (end > start && (copyright[end - 1] == '.' || copyright[end - 1] == '-')) --end;
    // Empty when the text names the directory itself, or when trimming took everything, as with a
    // lone "-".
    if (end > start) found.emplace_back(copyright.substr(start, end - start));
  }
  // unique drops only neighbouring repeats, so the sort has to come first; it also gives the order
  // callers are promised.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The match is exact and goes one step: "GPL-3" itself gives an empty list, as does a name not
// known here.
std::vector<std::string_view> incorporated_licences(std::string_view name) {
  if (name == "LGPL-3") return {"GPL-3"};
  return {};
}

}  // namespace fenu::decide
