/*
 * Judges a link's target by its text and the link's name alone, never by the disk, and finds
 * whether a name is at or under a remembered link. The two halves share no state. remember() does
 * not test the bound itself, so fits() has to be asked first.
 */
#include "extract/link.h"

#include <cstdint>

#include "extract/name.h"

namespace fenu {
namespace {

// FNV-1a, byte by byte: a prefix's hash is the state after its last byte.
constexpr uint64_t kOffset = 14695981039346656037u, kPrime = 1099511628211u;

uint64_t step(uint64_t hash, char c) { return (hash ^ static_cast<unsigned char>(c)) * kPrime; }

}  // namespace

std::optional<std::string> unsafe_link_target(std::string_view cleaned, std::string_view target) {
  if (target.empty()) return "an empty target";
  if (target.front() == '/') return "an absolute target";
  bool named = false;
  for (size_t start = 0; start < target.size();) {
    size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view element = target.substr(start, end - start);
    if (element == "..") {
      if (named) return "\"..\" after a name in the target";
    } else if (!element.empty() && element != ".") {
      named = true;
    }
    start = end + 1;
  }
  // For a link "d/a" to "../b" this gives "d/../b", which cleans to "b"; for "a" to ".." it gives
  // "./..", which cleans to ".." and is refused.
  std::string joined = parent(cleaned);
  joined.append("/").append(target);
  if (is_unsafe(clean(joined))) return "the target leads out of the destination";
  return std::nullopt;
}

size_t Links::Hash::operator()(std::string_view s) const {
  uint64_t hash = kOffset;
  for (char c : s) hash = step(hash, c);
  return static_cast<size_t>(hash);
}

std::optional<std::string_view> Links::covering(std::string_view cleaned) const {
  if (names_.empty()) return std::nullopt;
  uint64_t hash = kOffset;
  for (size_t i = 0; i <= cleaned.size(); i++) {
    if (i == cleaned.size() || cleaned[i] == '/') {
      // The slash at i is not hashed yet, so the hash equals the one Hash gives a stored name with
      // these bytes. "a/b" is looked up as "a", then "a/b": the shortest remembered link is found
      // first.
      const auto found = names_.find(Prefix{cleaned.substr(0, i), static_cast<size_t>(hash)});
      if (found != names_.end()) return *found;
    }
    if (i < cleaned.size()) hash = step(hash, cleaned[i]);
  }
  return std::nullopt;
}

void Links::remember(std::string_view cleaned) {
  // A name remembered twice is charged once.
  if (names_.emplace(cleaned).second) used_ += cleaned.size() + kPerLink;
}

}  // namespace fenu
