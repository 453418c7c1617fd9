// A Debian source package's control file, the .dsc: the package it
// describes and the files that make it, each with its size and SHA-256
// digest, read as dpkg-source reads it (signed or not; the signature
// itself is gpgv's business); and the check of those files on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace fenu::decide {

struct DscFile {
  std::string name;
  uint64_t size = 0;
  std::string sha256;  // 64 lowercase hexadecimal digits
};

struct Dsc {
  std::string source;   // Source:
  std::string version;  // Version:, its epoch included
  std::vector<DscFile> files;
};

// The .dsc's text, clear-signed or not. Its Checksums-Sha256 and Files
// fields must name the same files, each once, each a plain file name (no
// directory, nothing a path could climb with); a field that is missing or
// malformed is the error.
Result<Dsc> parse_dsc(std::string_view text);

// The name Debian gives a source package's .dsc: SOURCE_VERSION.dsc, the
// version without its epoch ("zlib", "1:1.2.13.dfsg-1":
// zlib_1.2.13.dfsg-1.dsc).
std::string dsc_name(std::string_view source, std::string_view version);

// Whether `name` can be a file of a source package: the characters
// Debian's package names and versions are made of, and no directory.
bool is_source_file_name(std::string_view name);

// That each file `dsc` lists is in `dir` at its size and digest; the error
// names every one that is not, and how it differs.
Result<> check_dsc_files(const Dsc& dsc, const std::string& dir);

}  // namespace fenu::decide
