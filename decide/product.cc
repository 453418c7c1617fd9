#include "decide/product.h"

#include <string_view>

#include "decide/changelog.h"
#include "decide/tags.h"
#include "extract/name.h"

namespace fenu::decide {
namespace {

// File systems take names of 255 bytes at most.
constexpr size_t kMaxFileName = 255;

// The product's name goes into file names (NAME-source, the release's
// artifacts) and the program's text: only what is safe in all of them.
bool is_name_form(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); i++) {
    const char c = name[i];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && (i == 0 || (c != '.' && c != '_' && c != '+' && c != '-'))) return false;
  }
  return true;
}

std::unexpected<Refusal> refuse(std::vector<std::string> settings, std::string text) {
  return std::unexpected(Refusal{std::move(settings), std::move(text)});
}

// The settings among `names` that were given.
std::vector<std::string> given(const Settings& s, std::initializer_list<std::string_view> names) {
  std::vector<std::string> out;
  for (const std::string_view name : names) {
    if ((name == "FENU_NAME" && !s.name.empty()) || (name == "FENU_VERSION" && !s.version.empty()))
      out.emplace_back(name);
  }
  return out;
}

}  // namespace

std::string longest_file_name(const std::string& program, const std::string& version,
                              const std::vector<std::string>& machines) {
  std::string longest;
  for (const std::string& machine : machines) {
    if (machine.size() > longest.size()) longest = machine;
  }
  return program + "-" + version + "-" + longest + "-windows-notices.txt.new";
}

std::expected<Product, Refusal> decide_product(const Settings& s, const Changelog& changelog) {
  Product p;
  // The changelog's first entry, read whatever gives the name and version.
  std::string source;
  std::string changelog_version;
  std::string no_changelog = changelog.none;
  size_t head_line = 0;
  if (changelog.text) {
    if (auto head = changelog_head(*changelog.text, changelog.where)) {
      source = head->source;
      changelog_version = upstream_version(head->version);
      head_line = head->line;
    } else {
      no_changelog = head.error().message;
    }
  }

  // The name: given, else the changelog's source package, else fenu.
  if (!s.name.empty()) {
    if (!is_name_form(s.name)) {
      return refuse({"FENU_NAME"},
                    "FENU_NAME must be a name of letters, digits and . _ + -, starting with a "
                    "letter or digit, not \"" +
                        shown(s.name) + "\"");
    }
    p.name = s.name;
  } else if (!source.empty()) {
    if (!is_name_form(source)) {
      return refuse({}, changelog.where + ", line " + std::to_string(head_line) +
                            ": the source package \"" + shown(source) +
                            "\" is not a name of letters, digits and . _ + -: give the "
                            "product's name with -DFENU_NAME=...");
    }
    p.name = source;
    p.said.push_back(
        {false, "FENU_NAME: " + p.name + ", the source package " + changelog.where + " names"});
  } else {
    p.name = "fenu";
    p.said.push_back({false, "FENU_NAME: fenu, as nothing names the product (" + no_changelog +
                                 "); give its name with -DFENU_NAME=..."});
  }
  p.program = p.name + "-src";

  // What it is: given, else fenu's for fenu alone.
  if (!s.description.empty()) {
    if (s.description.find_first_of("\"\\\n\r") != std::string::npos ||
        s.description.starts_with('.') || s.description.starts_with('\'')) {
      return refuse({"FENU_DESCRIPTION"},
                    "FENU_DESCRIPTION may not hold a double quote, a backslash or a line break, "
                    "nor start with . or '");
    }
    p.description = s.description;
  } else if (p.name == "fenu") {
    p.description = "a desktop OCR application";
  }

  // The version: given, else the tag's, else the changelog's.
  p.tag = s.tag;
  if (!p.tag.empty()) {
    const std::string names[] = {p.name, source};
    p.tag_version = tag_version(p.tag, names);
  }
  std::string said_version;  // what gave it, where a changelog's other version is worth a word
  if (!s.version.empty()) {
    if (!is_version_form(s.version)) {
      return refuse({"FENU_VERSION"},
                    "FENU_VERSION must be a version of letters, digits and . + ~ -, starting "
                    "with a digit, not \"" +
                        shown(s.version) + "\"");
    }
    p.version = s.version;
    p.said.push_back({false, "FENU_VERSION: " + p.version + ", as given"});
    if (!p.tag_version.empty() && p.tag_version != p.version) {
      p.said.push_back({true, "FENU_VERSION is " + p.version + ", and the tag " + p.tag +
                                  " names version " + p.tag_version + ": the executables report " +
                                  p.version + ", as given."});
    }
    said_version = "FENU_VERSION is " + p.version;
  } else if (!p.tag_version.empty()) {
    p.version = p.tag_version;
    p.said.push_back(
        {false, "FENU_VERSION: " + p.version + ", the version the tag " + p.tag + " names"});
    said_version = "the tag " + p.tag + " names " + p.version;
  } else if (!changelog_version.empty()) {
    if (!is_version_form(changelog_version)) {
      return refuse({}, changelog.where + ", line " + std::to_string(head_line) +
                            ", names the version \"" + shown(changelog_version) +
                            "\", which is not letters, digits and . + ~ - starting with a digit: "
                            "give the version with -DFENU_VERSION=...");
    }
    p.version = changelog_version;
    p.said.push_back(
        {false, "FENU_VERSION: " + p.version + ", the version " + changelog.where + " names"});
  } else if (!s.ref.empty()) {
    return refuse({"FENU_GIT_REF"},
                  "FENU_GIT_REF: nothing names the version of " + s.ref +
                      ": it is not a tag that reads as a version (2.2.17, v2.2.17, " + p.name +
                      "-2.2.17, debian/2.2.17-1, upstream/2.2.17), and " + no_changelog +
                      ". Give the version with -DFENU_VERSION=...");
  } else {
    p.version = "2.2.16";
    p.said.push_back({true, "Nothing names the version of what is carried: " + no_changelog +
                                ". The executables report " + p.name + " " + p.version +
                                "; give the version with -DFENU_VERSION=..."});
  }
  // The changelog is read whatever gave the version: one that lags the
  // tag (updated only after it, say) is worth a word, not a failure.
  if (!said_version.empty() && !changelog_version.empty() && changelog_version != p.version) {
    p.said.push_back({true, changelog.where + " names version " + shown(changelog_version) +
                                ", and " + said_version + ": the executables report " + p.version +
                                "."});
  }

  // Windows reads a name whose part before its first dot is a device's as
  // the device: its executable could not make NAME-source, nor could
  // Windows hold the release's files.
  if (s.windows && is_windows_device_name(p.name + "-source")) {
    const std::string device = p.name.substr(0, p.name.find('.'));
    return refuse(given(s, {"FENU_NAME"}),
                  "The product's name " + p.name + " makes names Windows reads as the device " +
                      device + ": its Windows executable could not make its default destination " +
                      p.name + "-source, nor could Windows hold the release's files (" + p.program +
                      "-" + p.version +
                      "-...). Give another name with -DFENU_NAME=..., or build for Linux alone "
                      "(leave windows-x86_64 and windows-i686 out of FENU_RELEASE_ARCHES).");
  }

  // Every file name the build and the executables make holds at most 255
  // bytes, as file systems take.
  const std::string longest = longest_file_name(p.program, p.version, s.machines);
  if (longest.size() > kMaxFileName) {
    return refuse(given(s, {"FENU_NAME", "FENU_VERSION"}),
                  "FENU_NAME and the version make file names longer than a file system takes: " +
                      longest + " is " + std::to_string(longest.size()) + " bytes, " +
                      std::to_string(longest.size() - kMaxFileName) +
                      " over the limit of 255. Give a shorter name or version (-DFENU_NAME=..., "
                      "-DFENU_VERSION=...).");
  }
  return p;
}

}  // namespace fenu::decide
