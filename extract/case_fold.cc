#include "extract/case_fold.h"

#include "extract/name.h"
#include "extract/quote.h"
#include "text/unicode.h"
#include "text/utf16.h"

namespace fenu {

// The parent's number, then the element upper-cased (or as it is): the
// same bytes exactly for the elements the file system takes for one.
std::string CaseCollisions::key(uint32_t parent, std::string_view element) const {
  std::string out(sizeof parent, '\0');
  for (size_t i = 0; i < sizeof parent; i++) out[i] = static_cast<char>(parent >> (8 * i));
  if (compare_ == Compare::kExact) return out.append(element);
  std::u16string folded = text::to_utf16(element);
  out.reserve(sizeof parent + 2 * folded.size());
  for (const char16_t unit : folded) {
    const char16_t upper = text::upper_case(unit);
    out.push_back(static_cast<char>(upper & 0xff));
    out.push_back(static_cast<char>(upper >> 8));
  }
  return out;
}

std::string CaseCollisions::path_of(uint32_t node) const {
  std::string path = nodes_[node].name;
  for (node = nodes_[node].parent; node != 0; node = nodes_[node].parent)
    path = nodes_[node].name + "/" + path;
  return path;
}

std::optional<std::string> CaseCollisions::check(std::string_view cleaned) {
  // Down the tree as far as the name's elements are known; the rest are
  // new, and so are their parents' children: they cannot collide, and are
  // remembered.
  uint32_t node = 0;
  size_t start = 0;
  bool known = true;
  for (;;) {
    size_t end = cleaned.find('/', start);
    if (end == std::string_view::npos) end = cleaned.size();
    const std::string_view element = cleaned.substr(start, end - start);
    std::string k = key(node, element);
    if (known) {
      const auto found = children_.find(k);
      known = found != children_.end();
      if (known && nodes_[found->second].name != element) return path_of(found->second);
      if (known) node = found->second;
    }
    if (!known) {
      nodes_.push_back({node, std::string(element)});
      node = static_cast<uint32_t>(nodes_.size() - 1);
      children_.emplace(std::move(k), node);
    }
    if (end == cleaned.size()) {
      last_ = node;
      return std::nullopt;
    }
    start = end + 1;
  }
}

Result<> WindowsNames::check(std::string_view raw, std::string_view cleaned) {
  if (is_unsafe_on_windows(cleaned)) return fail("unsafe archive path " + quote(raw));
  if (const auto earlier = written_.check(cleaned))
    return fail("archive path " + quote(raw) + " differs only in letter case from " +
                quote(*earlier) + ", written before: both would be one file here");
  return {};
}

}  // namespace fenu
