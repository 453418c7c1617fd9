#include "extract/case_fold.h"

namespace fenu {

std::optional<std::string> CaseCollisions::check(std::string_view cleaned) {
  // Every prefix that ends at an element's end: "a", "a/b", "a/b/c".
  for (size_t end = cleaned.find('/');; end = cleaned.find('/', end + 1)) {
    const std::string_view path = cleaned.substr(0, end);
    const auto found = seen_.find(fold_(path));
    if (found != seen_.end() && found->second != path) return found->second;
    if (end == std::string_view::npos) break;
  }
  for (size_t end = cleaned.find('/');; end = cleaned.find('/', end + 1)) {
    const std::string_view path = cleaned.substr(0, end);
    seen_.try_emplace(fold_(path), path);
    if (end == std::string_view::npos) break;
  }
  return std::nullopt;
}

std::string fold_ascii(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace fenu
