// The build's payload check: a payload read through the very readers and
// name rules the executable extracts with, and walked as the tree it would
// make, writing nothing, so that the build ships no payload the executable
// would refuse, or would not write whole and as it is.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace fenu::payload {

enum class Rules {
  kLinux,
  kWindows,  // besides: names Windows reads otherwise, and letter case
};

// What the check finds, as messages naming every member concerned.
struct Findings {
  // What the executable refuses when it runs, stopping there, so that no
  // setting makes it write the tree: a damaged payload (not gzip, bytes
  // after the last member or after the archive's end), an unsafe name, a
  // sparse member, an unsafe symbolic link or a member at or under a link
  // written before (a target longer than Linux takes, for Linux), a file
  // named as the destination itself, a name the
  // system refuses (an element over 255 bytes, a path too long under the
  // default destination), a member under a file or a file where a
  // directory was made; for Windows also its name rules and letter case.
  std::string stops;
  // What it would write, but not whole or not as it is: members of other
  // kinds (hard links, devices, FIFOs) written as regular files, a file
  // written over an earlier one of the same cleaned name, no file at all.
  std::string not_whole;

  bool passed() const { return stops.empty() && not_whole.empty(); }
};

// `destination` is the executable's default one (NAME-source), which
// a path's length is counted under.
Findings check(std::span<const unsigned char> payload, Rules rules, std::string_view destination);

}  // namespace fenu::payload
