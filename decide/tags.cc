#include "decide/tags.h"

#include "decide/changelog.h"
#include "decide/lines.h"

namespace fenu::decide {

Result<std::string> tag_of_ref(std::string_view ref, std::string_view tag_list,
                               std::string_view where) {
  constexpr std::string_view kTags = "refs/tags/";
  std::string_view tag = ref;
  if (tag.starts_with(kTags)) {
    tag.remove_prefix(kTags.size());
  } else if (tag.starts_with("tags/")) {
    tag.remove_prefix(5);
  }
  bool found = false;
  Lines lines(tag_list);
  while (const auto line = lines.next()) {
    if (!line->starts_with(kTags) || line->size() == kTags.size()) {
      return fail(line_of(where, lines.number()) +
                  ": not the ref of a tag (refs/tags/NAME): " + shown(line->substr(0, 80)));
    }
    if (!tag.empty() && line->substr(kTags.size()) == tag) found = true;
  }
  return found ? std::string(tag) : std::string();
}

std::string dep14_decoded(std::string_view encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); i++) {
    const char c = encoded[i];
    if (c == '%') {
      out += ':';
    } else if (c == '_') {
      out += '~';
    } else if (c == '#' && i > 0 && encoded[i - 1] == '.') {
      // dropped
    } else {
      out += c;
    }
  }
  return out;
}

std::string tag_version(std::string_view tag, std::span<const std::string> names) {
  auto after = [&](std::string_view prefix) -> std::string {
    if (!tag.starts_with(prefix)) return "";
    const std::string_view rest = tag.substr(prefix.size());
    return is_version_form(rest) ? std::string(rest) : "";
  };
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (const char joint : {'-', '_'}) {
      if (std::string version = after(name + joint); !version.empty()) return version;
    }
  }
  for (const std::string_view prefix : {"v", "V", ""}) {
    if (std::string version = after(prefix); !version.empty()) return version;
  }
  if (tag.starts_with("debian/")) {
    const std::string version = upstream_version(dep14_decoded(tag.substr(7)));
    if (is_version_form(version)) return version;
  } else if (tag.starts_with("upstream/")) {
    const std::string version = dep14_decoded(tag.substr(9));
    if (is_version_form(version)) return version;
  }
  return "";
}

}  // namespace fenu::decide
