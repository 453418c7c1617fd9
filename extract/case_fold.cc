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

namespace {

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The characters a short name may hold (besides letters and digits).
bool short_name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// Whether Windows takes `element` as a short (8.3) name as it stands, in
// any letter case: up to 8 characters, a dot and up to 3 more, of those a
// short name may hold. Any other is a long name, which Windows gives a
// short name of its making.
bool is_short_name(std::string_view element) {
  const size_t dot = element.find('.');
  const std::string_view base = element.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : element.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string_view::npos)
    return false;
  for (const char c : element.substr(0, base.size())) {
    if (!short_name_character(c)) return false;
  }
  for (const char c : extension) {
    if (!short_name_character(c)) return false;
  }
  return true;
}

// What a short name made of `element` keeps of it, which every file
// system's way of making one keeps (NTFS's LONGFI~1.TXT and LO1A2B~1.TXT,
// wine's LONG~LMQ.TXT): the first character and the extension's first
// three, upper-cased, leading dots and spaces dropped, any character a
// short name cannot hold made "_"; as the key of its directory `parent`.
std::string short_key(uint32_t parent, std::string_view element) {
  while (!element.empty() && (element[0] == '.' || element[0] == ' ')) element.remove_prefix(1);
  std::string key(sizeof parent, '\0');
  for (size_t i = 0; i < sizeof parent; i++) key[i] = static_cast<char>(parent >> (8 * i));
  const auto keep = [&](char c) { key += short_name_character(c) ? upper_ascii(c) : '_'; };
  keep(element.empty() ? '_' : element[0]);
  key += '.';
  const size_t dot = element.rfind('.');
  if (dot != std::string_view::npos) {
    for (const char c : element.substr(dot + 1, 3)) keep(c);
  }
  return key;
}

}  // namespace

// Each element new to its directory: a long name beside one of a short
// name's form that it may be given, or the reverse.
Result<> WindowsNames::check_short_names(std::string_view raw, uint32_t node) {
  const std::string& element = written_.name(node);
  const bool short_form = is_short_name(element) && element.find('~') != std::string::npos &&
                          element.find('~') > 0 && element.find('~') + 1 < element.find('.');
  const bool long_name = !is_short_name(element);
  if (!short_form && !long_name) return {};
  const std::string key = short_key(written_.parent(node), element);
  auto& others = short_form ? long_names_ : short_forms_;
  if (const auto other = others.find(key); other != others.end()) {
    const std::string earlier = quote(written_.path_of(other->second));
    return fail("archive path " + quote(raw) +
                (short_form ? " has the form of a short (8.3) name that Windows may give " + earlier
                            : " may be given by Windows the short (8.3) name " + earlier) +
                ", written before in its directory: both could be one file here");
  }
  (short_form ? short_forms_ : long_names_).try_emplace(key, node);
  return {};
}

Result<> WindowsNames::check(std::string_view raw, std::string_view cleaned) {
  if (is_unsafe_on_windows(cleaned)) return fail("unsafe archive path " + quote(raw));
  const size_t before = written_.size();
  if (const auto earlier = written_.check(cleaned))
    return fail("archive path " + quote(raw) + " differs only in letter case from " +
                quote(*earlier) + ", written before: both would be one file here");
  for (size_t node = before; node < written_.size(); node++) {
    if (auto r = check_short_names(raw, static_cast<uint32_t>(node)); !r) return r;
  }
  return {};
}

}  // namespace fenu
