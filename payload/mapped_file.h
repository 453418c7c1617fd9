// A payload file on disk, mapped read-only: its bytes stay in place, as the
// payload an executable carries does, for the tools that read one.
#pragma once

#include <span>

#include "error.h"

namespace fenu::payload {

// The whole file at `path`, mapped for the rest of the process. Errors read
// "open PATH: reason".
Result<std::span<const unsigned char>> map_file(const char* path);

}  // namespace fenu::payload
