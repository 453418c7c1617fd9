// The product a build carries: its name, version and description, decided
// when the build is configured from the settings, the ref and the carried
// tree's debian/changelog, with what the configuration says about them and
// what it refuses.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace fenu::decide {

// The carried tree's debian/changelog, as the build found it.
struct Changelog {
  std::string where;                // how messages name it: "debian/changelog at v2.2.16"
  std::optional<std::string> text;  // what it holds; none when there is none
  std::string none;                 // then why: "v2.2.16 has no debian/changelog"
};

// The settings, as the cache holds them: empty where not given.
struct Settings {
  std::string name;         // FENU_NAME
  std::string version;      // FENU_VERSION
  std::string description;  // FENU_DESCRIPTION
  std::string ref;          // FENU_GIT_REF
  std::string tag;          // the tag the ref names (tag_of_ref), if any
  bool windows = false;     // Windows executables are built or released
  // What `uname -m` prints on the machines the build may name artifacts
  // for: the longest makes the longest file name.
  std::vector<std::string> machines;
};

struct Said {
  bool warning = false;  // else a status line
  std::string text;
};

struct Product {
  std::string name;         // FENU_NAME
  std::string program;      // NAME-src
  std::string description;  // for the manual: empty for a product but fenu, unless given
  std::string version;      // FENU_VERSION
  std::string tag;          // the tag the ref names, if any
  std::string tag_version;  // the version it reads as, if any
  std::vector<Said> said;   // what the configuration says, in order
  std::string manual_tag;   // the manual's example tag (manual_tag, decide/tags.h)
  // The members' time and the manual's, in seconds (decide/mtime.h):
  // FENU_PAYLOAD_MTIME and fenu_manual_time.
  std::string members_time;
  std::string manual_time;
};

// A configuration stopped: the text, and the settings given that caused
// it, whose -U the message names (none when no setting did).
struct Refusal {
  std::vector<std::string> settings;
  std::string text;
};

// The longest file name a build makes: a Windows artifact's notices,
// written beside first (.new).
std::string longest_file_name(const std::string& program, const std::string& version,
                              const std::vector<std::string>& machines);

std::expected<Product, Refusal> decide_product(const Settings& settings,
                                               const Changelog& changelog);

}  // namespace fenu::decide
