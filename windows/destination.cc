#include "windows/destination.h"

namespace fenu::windows {
namespace {

bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

bool equals_ignoring_case(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// Where the `count` elements that follow `at` end, their separators with
// them (or the text's end).
size_t past_elements(std::string_view s, size_t at, int count, bool verbatim) {
  for (; count > 0 && at < s.size(); count--) {
    while (at < s.size() && !is_separator(s[at], verbatim)) at++;
    if (at < s.size()) at++;
  }
  return at;
}

}  // namespace

TypedDestination::TypedDestination(std::string_view typed) : typed_(typed) {
  const std::string_view s = typed_;
  const auto sep = [&](size_t i) { return i < s.size() && is_separator(s[i], false); };
  bool rooted = true;  // ".." cannot climb above the root
  if (s.starts_with("\\\\?\\")) {
    verbatim_ = true;
    const bool unc = equals_ignoring_case(s.substr(4, 4), "UNC\\");
    root_end_ = unc ? past_elements(s, 8, 2, true) : past_elements(s, 4, 1, true);
  } else if (sep(0) && sep(1)) {
    // \\host\share\, and \\.\device\ or \\?\ written with slashes.
    const bool device = s.size() > 2 && (s[2] == '.' || s[2] == '?') && (s.size() == 3 || sep(3));
    root_end_ = device ? past_elements(s, 4, 1, false) : past_elements(s, 2, 2, false);
  } else if (s.size() >= 2 && s[1] == ':' &&
             ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    rooted = sep(2);  // C:\... on the drive's root; C:... in its current directory
    root_end_ = rooted ? 3 : 2;
  } else if (sep(0)) {
    root_end_ = 1;
  } else {
    rooted = false;
  }
  size_t climbing = 0;  // leading ".." elements kept
  for (size_t at = root_end_; at < s.size();) {
    size_t end = at;
    while (end < s.size() && !is_separator(s[end], verbatim_)) end++;
    const std::string_view element = s.substr(at, end - at);
    at = end + 1;
    if (element.empty() || (!verbatim_ && element == ".")) continue;
    if (!verbatim_ && element == "..") {
      if (ends_.size() > climbing) {
        ends_.pop_back();
        continue;
      }
      if (rooted) continue;
      // Above where a relative path starts: kept, naming what it names.
      climbing++;
    }
    ends_.push_back(end);
  }
  climbs_ = climbing > 0;
}

std::optional<std::string> TypedDestination::ancestor(size_t up) const {
  const size_t n = ends_.size();
  if (up < n) return typed_.substr(0, ends_[n - 1 - up]);
  if (up > n || climbs_) return std::nullopt;
  return root_end_ > 0 ? typed_.substr(0, root_end_) : ".";
}

}  // namespace fenu::windows
