/*
 * Matches refs and versions against a repository's tags, and reads versions out of tag names.
 * tag_of_ref and manual_tag both read the list through tags_of first, so a malformed line fails
 * them whatever was asked. tag_version needs no list: it strips prefixes in turn and lets
 * is_version_form accept or refuse what is left.
 */
#include "decide/tags.h"

#include <algorithm>
#include <vector>

#include "decide/changelog.h"
#include "decide/lines.h"

namespace fenu::decide {

namespace {

constexpr std::string_view kTags = "refs/tags/";

// The tags of `tag_list`, a ref a line, each without refs/tags/.
Result<std::vector<std::string_view>> tags_of(std::string_view tag_list, std::string_view where) {
  // These are views, so the text of tag_list has to outlive them.
  std::vector<std::string_view> tags;
  Lines lines(tag_list);
  while (const auto line = lines.next()) {
    if (!line->starts_with(kTags) || line->size() == kTags.size()) {
      return fail(line_of(where, lines.number()) +
                  ": not the ref of a tag (refs/tags/NAME): " + shown(line->substr(0, 80)));
    }
    tags.push_back(line->substr(kTags.size()));
  }
  return tags;
}

bool starts_with_digit(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

}  // namespace

Result<std::string> tag_of_ref(std::string_view ref, std::string_view tag_list,
                               std::string_view where) {
  std::string_view tag = ref;
  if (tag.starts_with(kTags)) {
    tag.remove_prefix(kTags.size());
  } else if (tag.starts_with("tags/")) {
    tag.remove_prefix(5);
  }
  auto tags = tags_of(tag_list, where);
  if (!tags) return std::unexpected(tags.error());
  const bool found = !tag.empty() && std::find(tags->begin(), tags->end(), tag) != tags->end();
  return found ? std::string(tag) : std::string();
}

Result<std::string> manual_tag(std::string_view version, std::string_view name,
                               std::string_view tag, std::string_view tag_version,
                               std::string_view tag_list, std::string_view where) {
  auto tags = tags_of(tag_list, where);
  if (!tags) return std::unexpected(tags.error());
  if (!tag.empty() && tag_version == version) return std::string(tag);
  const std::string v(version);
  // The order of the forms decides, not that of the list: where both v2.2.17 and 2.2.17 are tags,
  // the bare one wins.
  for (const std::string& form : {v, "v" + v, "V" + v, std::string(name) + "-" + v}) {
    if (std::find(tags->begin(), tags->end(), form) != tags->end()) return form;
  }
  // For the tags v1.0, v1.1, 1.2 and latest the counts are 2 and 1, so version 2.0 gives v2.0. A
  // tie gives the bare form.
  size_t prefixed = 0, bare = 0;
  for (const std::string_view t : *tags) {
    if (t.starts_with('v') && starts_with_digit(t.substr(1))) prefixed++;
    if (starts_with_digit(t)) bare++;
  }
  return prefixed > bare ? "v" + v : v;
}

std::string dep14_decoded(std::string_view encoded) {
  std::string out;
  // The test for # looks back at the encoded text: 2.2.17.# gives 2.2.17. with its final dot,
  // while 2.2#16 keeps its #.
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
    // An empty name would leave a lone - or _ as the prefix.
    if (name.empty()) continue;
    for (const char joint : {'-', '_'}) {
      if (std::string version = after(name + joint); !version.empty()) return version;
    }
  }
  // The names are tried before this because 7zip-2.2.20 also passes as a version whole, which the
  // empty prefix would accept.
  for (const std::string_view prefix : {"v", "V", ""}) {
    if (std::string version = after(prefix); !version.empty()) return version;
  }
  if (tag.starts_with("debian/")) {
    // Decoding comes first so that the epoch has its colon back: 1%2.2.15-3 becomes 1:2.2.15-3,
    // and then 2.2.15.
    const std::string version = upstream_version(dep14_decoded(tag.substr(7)));
    if (is_version_form(version)) return version;
  } else if (tag.starts_with("upstream/")) {
    // No epoch is removed here, so upstream/1%2.2.16 reads as no version.
    const std::string version = dep14_decoded(tag.substr(9));
    if (is_version_form(version)) return version;
  }
  return "";
}

}  // namespace fenu::decide
