// The build's payload check: a payload read through the very readers and
// name rules the executable extracts with, and walked as the tree it would
// make, writing nothing, so that the build ships no payload the executable
// would refuse, or would not write whole and as it is.
#pragma once

#include <span>
#include <string>

namespace fenu::payload {

enum class Rules {
  kLinux,
  kWindows,  // besides: names Windows reads otherwise, and letter case
};

// What the check finds, as messages naming every member concerned.
struct Findings {
  // What the executable refuses when it runs, stopping there, so that no
  // setting makes it write the tree: a damaged payload (not gzip, bytes
  // after the last member), an unsafe name, a sparse member, a name the
  // system refuses (an element over 255 bytes; for Windows, a name that
  // cannot fit any destination), a member under a file or a file where a
  // directory was made; for Windows also its name rules and letter case.
  std::string stops;
  // What it would write, but not whole or not as it is: members of other
  // kinds (links, devices, FIFOs) written as regular files, a file written
  // over an earlier one of the same cleaned name, no file at all.
  std::string not_whole;

  bool passed() const { return stops.empty() && not_whole.empty(); }
};

Findings check(std::span<const unsigned char> payload, Rules rules);

}  // namespace fenu::payload
