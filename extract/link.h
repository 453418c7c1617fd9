// Symbolic links: which targets are safe to write, and the links a run has
// written, so that nothing is ever written through one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace fenu {

// Why a link at `cleaned` (a member name that passed the unsafe test) to
// `target` is unsafe, or nothing when it is safe: the target is empty; is
// absolute; has a ".." after a name (which, past another link, would climb
// from wherever that one leads); or, joined to the link's own directory and
// cleaned as names are, leads out of the destination.
std::optional<std::string> unsafe_link_target(std::string_view cleaned, std::string_view target);

// The cleaned names of the links a run has written. A member at one of
// them or under one would be written through the link, wherever it leads.
// What is remembered is bounded: each link counts its name's bytes and
// kPerLink more, kMaxBytes in all.
class Links {
 public:
  static constexpr size_t kMaxBytes = 1 << 20;
  static constexpr size_t kPerLink = 64;

  // The link `cleaned` is, or lies under, if any.
  std::optional<std::string_view> covering(std::string_view cleaned) const;
  // Whether a link at `cleaned` can still be remembered.
  bool fits(std::string_view cleaned) const {
    return used_ + cleaned.size() + kPerLink <= kMaxBytes;
  }
  // Remembers a link at `cleaned`, which fits().
  void remember(std::string_view cleaned);

 private:
  // A prefix of a name with its hash, computed as the name is walked, so
  // that looking up every ancestor of a name costs its length once.
  struct Prefix {
    std::string_view text;
    size_t hash;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
    size_t operator()(const Prefix& p) const { return p.hash; }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const Prefix& a, std::string_view b) const { return a.text == b; }
    bool operator()(std::string_view a, const Prefix& b) const { return a == b.text; }
  };

  std::unordered_set<std::string, Hash, Equal> names_;
  size_t used_ = 0;
};

}  // namespace fenu
