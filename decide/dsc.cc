/*
 * Reads the text of a Debian source package's .dsc file into a Dsc, and checks a directory against
 * one. parse_dsc passes the text through signed_text, which takes off the clear-signing wrapper,
 * then fields, which splits the paragraph into named values, and then one_line and listed_files,
 * which check the values it needs. It accepts the two checksum fields only if they list the same
 * files with the same sizes. check_dsc_files takes the result and compares sizes first and digests
 * after. Parsing stops at the first fault, while the directory check gathers them.
 */
#include "decide/dsc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "decide/lines.h"
#include "decide/read.h"

namespace fenu::decide {

namespace {

constexpr std::string_view kSignedStart = "-----BEGIN PGP SIGNED MESSAGE-----";
constexpr std::string_view kSignatureStart = "-----BEGIN PGP SIGNATURE-----";

// The signed text of a clear-signed message (RFC 4880, section 7): after
// the armour headers and the empty line that ends them, up to the
// signature, with dash-escaping undone. Unsigned text is its own.
Result<std::vector<std::string>> signed_text(std::string_view text) {
  std::vector<std::string_view> lines;
  Lines read(text);
  while (const auto line = read.next()) lines.push_back(*line);
  std::vector<std::string> body;
  // Only an exact match on the first line counts as signed. Otherwise, and for empty text, the
  // lines go on unchanged.
  if (lines.empty() || lines[0] != kSignedStart) {
    body.assign(lines.begin(), lines.end());
    return body;
  }
  size_t at = 1;
  while (at < lines.size() && !lines[at].empty()) ++at;
  if (at == lines.size()) return fail("its signed message has no end to its armour headers");
  // The first step passes over the empty line that ended the headers, so it does not become part
  // of the body.
  for (++at; at < lines.size(); ++at) {
    std::string_view line = lines[at];
    // Tested before the dash-escape is undone: a body line reading "- -----BEGIN PGP
    // SIGNATURE-----" is escaped text and must not end the message. What follows the signature
    // line is not read.
    if (line == kSignatureStart) return body;
    if (line.starts_with("- ")) line.remove_prefix(2);
    body.emplace_back(line);
  }
  return fail("its signed message has no signature after it");
}

// Printable ASCII without space or colon. The bytes are taken as unsigned, so those of 0x80 and up
// are refused too and do not compare as negative.
bool is_field_name(std::string_view name) {
  if (name.empty() || name[0] == '#' || name[0] == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return c > ' ' && c < 0x7f && c != ':'; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, which a plain char above 0x7f can be,
  // hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first paragraph's fields, by lower-case name; a value's continuation
// lines follow its first, each as a line of its own.
Result<std::map<std::string, std::vector<std::string>>> fields(
    const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<std::string>> out;
  size_t at = 0;
  while (at < lines.size() && lines[at].empty()) ++at;
  // The field that continuation lines belong to, null until there is one. It points into the map,
  // which is sound because inserting into a std::map does not move the entries it has.
  std::vector<std::string>* current = nullptr;
  for (; at < lines.size() && !lines[at].empty(); ++at) {
    const std::string& line = lines[at];
    if (line[0] == ' ' || line[0] == '\t') {
      if (current == nullptr) return fail("it starts with a continuation line");
      // Only the one leading character is dropped. Further indentation stays in the value, and
      // listed_files strips it where it reads a list.
      current->push_back(line.substr(1));
      continue;
    }
    size_t colon = line.find(':');
    // A line without a colon gets an empty name, which the next check refuses, so `colon` is a
    // real position from there on.
    std::string name = colon == std::string::npos ? "" : lower(line.substr(0, colon));
    if (!is_field_name(name)) return fail("\"" + line + "\" is no field");
    // Names are compared in lower case, so "Files" and "files" count as the same field twice.
    if (out.contains(name)) return fail("it has two " + line.substr(0, colon) + " fields");
    std::string value = line.substr(colon + 1);
    // A value of blanks only becomes empty, since erasing up to npos takes it all. "Files:" alone
    // on its line thus gives an empty first entry, as listed_files requires.
    value.erase(0, value.find_first_not_of(" \t"));
    current = &out[name];
    current->push_back(value);
  }
  // Empty lines at the end are fine, but text after one would be a second paragraph.
  for (; at < lines.size(); ++at) {
    if (!lines[at].empty()) return fail("it holds more than one paragraph");
  }
  return out;
}

bool is_hex(std::string_view text, size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isxdigit(c) != 0;
         });
}

// "DIGEST SIZE NAME", a line of a checksum field.
struct Listed {
  std::string digest;
  uint64_t size;
  std::string name;
};

Result<std::vector<Listed>> listed_files(const std::vector<std::string>& value,
                                         std::string_view field, size_t digest_length) {
  std::vector<Listed> out;
  // The list proper starts at entry 1, so entry 0, the text on the field's own line, has to be
  // empty.
  if (value.empty() || !value[0].empty()) {
    return fail("its " + std::string(field) + " field does not start on the next line");
  }
  for (size_t i = 1; i < value.size(); ++i) {
    std::string_view line = value[i];
    // For a blank line the search gives npos, which min cuts to the line's length. The line
    // becomes empty and is refused below for having no spaces.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    // Single spaces separate the three parts. Two in a row give an empty size, and a third space
    // ends up in the name, so both are refused further down.
    size_t space1 = line.find(' ');
    size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    if (space2 == std::string_view::npos) {
      return fail("\"" + std::string(line) + "\" in its " + std::string(field) +
                  " field is not DIGEST SIZE NAME");
    }
    std::string_view digest = line.substr(0, space1);
    std::string_view size = line.substr(space1 + 1, space2 - space1 - 1);
    std::string_view name = line.substr(space2 + 1);
    if (!is_hex(digest, digest_length)) {
      return fail("\"" + std::string(digest) + "\" in its " + std::string(field) +
                  " field is no digest");
    }
    uint64_t bytes = 0;
    // The largest number of 19 digits is below 2^64, so the sum below cannot overflow. A 20th
    // digit could take it past that.
    if (size.empty() || size.size() > 19 ||
        !std::all_of(size.begin(), size.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return fail("\"" + std::string(size) + "\" in its " + std::string(field) +
                  " field is no size");
    }
    for (char c : size) bytes = bytes * 10 + static_cast<uint64_t>(c - '0');
    // check_dsc_files joins this name to a directory, so it must not contain a slash or be "..".
    if (!is_source_file_name(name)) {
      return fail("its " + std::string(field) + " field names \"" + std::string(name) +
                  "\", which is not a plain file name");
    }
    // Upper-case hex is accepted but stored in lower case, so that digests can be compared as
    // plain text.
    out.push_back({lower(digest), bytes, std::string(name)});
  }
  if (out.empty()) return fail("its " + std::string(field) + " field lists no file");
  return out;
}

Result<std::string> one_line(const std::map<std::string, std::vector<std::string>>& fields,
                             const std::string& name, std::string_view shown) {
  auto found = fields.find(name);
  // Continuation lines are further entries of the value, so a size other than 1 means it ran over
  // more than one line. `name` is the lower-case key and `shown` the spelling for the message.
  if (found == fields.end() || found->second.size() != 1 || found->second[0].empty()) {
    return fail("it has no " + std::string(shown) + " field of one line");
  }
  return found->second[0];
}

}  // namespace

bool is_source_file_name(std::string_view name) {
  // The leading dot rules out ".", ".." and hidden files, and a leading dash could be taken for an
  // option on a command line.
  if (name.empty() || name[0] == '.' || name[0] == '-') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '+' || c == '~' || c == '_' || c == '-';
  });
}

Result<Dsc> parse_dsc(std::string_view text) {
  auto lines = signed_text(text);
  if (!lines) return std::unexpected(lines.error());
  auto all = fields(*lines);
  if (!all) return std::unexpected(all.error());
  Dsc dsc;
  auto source = one_line(*all, "source", "Source");
  if (!source) return std::unexpected(source.error());
  auto version = one_line(*all, "version", "Version");
  if (!version) return std::unexpected(version.error());
  dsc.source = *source;
  dsc.version = *version;
  // Checked first because at() throws for a missing key, and a missing field should be an ordinary
  // error.
  if (!all->contains("checksums-sha256")) return fail("it has no Checksums-Sha256 field");
  if (!all->contains("files")) return fail("it has no Files field");
  auto sha256 = listed_files(all->at("checksums-sha256"), "Checksums-Sha256", 64);
  if (!sha256) return std::unexpected(sha256.error());
  auto md5 = listed_files(all->at("files"), "Files", 32);
  if (!md5) return std::unexpected(md5.error());
  // From the Files field only names and sizes are used further. Its MD5 digests are checked for
  // form, and the digest kept in the Dsc is the SHA-256.
  std::map<std::string, uint64_t> sizes;
  for (const Listed& file : *md5) {
    if (!sizes.emplace(file.name, file.size).second) {
      return fail("its Files field lists " + file.name + " twice");
    }
  }
  std::set<std::string> seen;
  for (const Listed& file : *sha256) {
    if (!seen.insert(file.name).second) {
      return fail("its Checksums-Sha256 field lists " + file.name + " twice");
    }
    auto in_files = sizes.find(file.name);
    if (in_files == sizes.end()) {
      return fail("its Checksums-Sha256 field lists " + file.name + ", which Files does not");
    }
    if (in_files->second != file.size) {
      return fail("its Checksums-Sha256 and Files fields give " + file.name + " two sizes");
    }
    dsc.files.push_back({file.name, file.size, file.digest});
  }
  // Each name seen is in `sizes` by now and neither side has duplicates, so a difference in count
  // means that Files has extra names. With 3 there and 2 here, the loop finds the one left over.
  if (seen.size() != sizes.size()) {
    for (const auto& [name, size] : sizes) {
      if (!seen.contains(name)) {
        return fail("its Files field lists " + name + ", which Checksums-Sha256 does not");
      }
    }
  }
  return dsc;
}

std::string dsc_name(std::string_view source, std::string_view version) {
  // The epoch is not part of the file name: "glibc" with version "1:2.36-8" gives
  // "glibc_2.36-8.dsc".
  size_t colon = version.find(':');
  if (colon != std::string_view::npos) version.remove_prefix(colon + 1);
  return std::string(source) + "_" + std::string(version) + ".dsc";
}

Result<> check_dsc_files(const Dsc& dsc, const std::string& dir) {
  std::vector<std::string> faults;
  for (const DscFile& file : dsc.files) {
    std::string path = dir + "/" + file.name;
    struct stat st;
    // stat follows links, so a link to a regular file is accepted. A path that cannot be examined
    // for another reason is also reported as missing.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      faults.push_back(file.name + " is missing");
      continue;
    }
    // The cheap test comes first, so a file of the wrong length is reported without being read and
    // hashed.
    if (static_cast<uint64_t>(st.st_size) != file.size) {
      faults.push_back(file.name + " is " + std::to_string(st.st_size) + " bytes, not " +
                       std::to_string(file.size));
      continue;
    }
    auto digest = sha256_of_file(path);
    if (!digest) {
      faults.push_back(digest.error().message);
    } else if (*digest != file.sha256) {
      faults.push_back(file.name + "'s SHA-256 is " + *digest + ", not " + file.sha256);
    }
  }
  if (faults.empty()) return {};
  std::string message =
      dir + " does not hold the files " + dsc_name(dsc.source, dsc.version) + " lists: ";
  // Faults are joined with "; " between them, so one message tells of each file that needs
  // attention.
  for (size_t i = 0; i < faults.size(); ++i) message += (i ? "; " : "") + faults[i];
  return fail(message);
}

}  // namespace fenu::decide
