// The build's payload check: a payload read through the very readers and
// name rules the executable extracts with, writing nothing, so that the
// build ships no payload the executable would refuse, or would not write
// whole and as it is.
#pragma once

#include <span>

#include "error.h"

namespace fenu::payload {

enum class Rules {
  kLinux,
  kWindows,  // besides: names Windows reads otherwise, and letter case
};

// Refuses, naming each offending member, a payload that the executable for
// `rules` would refuse (not gzip, damaged, bytes after the last member, an
// unsafe name, a sparse member), with the executable's own message; one
// whose members of other kinds (links, devices, FIFOs) it would write as
// regular files; one where a member would be written over an earlier
// member of the same cleaned name, losing it; and one that holds no file.
Result<> check(std::span<const unsigned char> payload, Rules rules);

}  // namespace fenu::payload
