// The destination as typed, read the way Windows reads a path, so that a
// message names each directory above it by the text the user typed, as
// the Linux executable does: plain C++, tested on any machine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenu::windows {

class TypedDestination {
 public:
  explicit TypedDestination(std::string_view typed);

  // The typed text that names the directory `up` levels above the
  // destination (1: its parent): a prefix of what was typed, "." for the
  // current directory, or nothing where the typed text does not reach that
  // high (the system's own path is shown then).
  std::optional<std::string> ancestor(size_t up) const;

 private:
  std::string typed_;
  bool verbatim_ = false;     // \\?\...: taken as given, no "." or ".." resolved, "/" a character
  size_t root_end_ = 0;       // the root: "C:\", "C:", "\", "\\host\share\", "\\?\C:\"...
  std::vector<size_t> ends_;  // where each element ends, as Windows resolves them
  bool climbs_ = false;       // a leading ".." took it above where it starts
};

}  // namespace fenu::windows
