// What the licence of each Debian source package the release links from
// asks of whoever distributes a program linked with it, and the licence
// texts a Debian copyright file refers to by their path on a Debian system
// (/usr/share/common-licenses/NAME), which a receiver elsewhere lacks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fenu::decide {

enum class Terms {
  // Its source must go with the program (the LGPL's section 6).
  kSource,
  // Its notice is all it asks.
  kNotice,
  // It packages, for a cross compiler, libraries built from the source
  // packages it names as Built-Using: their terms are its terms, and its
  // build scripts are part of their corresponding source.
  kPackaging,
  // What the libraries were built with (an assembler, the kernel's
  // headers): nothing of it is in the program.
  kNotLinked,
};

struct SourceTerms {
  Terms terms;
  std::string_view licence;  // as SPDX names it; empty where unknown
  std::string_view why;      // a sentence, for the notices
};

// The terms of the source package `source` (glibc, gcc-12, zlib, ...). One
// not in the table is taken to ask for its source: carrying a source
// package never breaks a licence, leaving one out can.
SourceTerms terms_of(std::string_view source);

// The names under /usr/share/common-licenses/ that `copyright` refers to
// (as "`/usr/share/common-licenses/GPL-2'." does), each once, sorted.
std::vector<std::string> licence_references(std::string_view copyright);

// The licence texts that the text `name` (a file of common-licenses) is
// incomplete without: the LGPL 3 is a set of permissions added to the
// GPL 3, whose text it does not repeat.
std::vector<std::string_view> incorporated_licences(std::string_view name);

}  // namespace fenu::decide
