// The pack step's output files: written beside their place and renamed into
// it only when whole, so that a failure never leaves a file that looks
// complete.
#pragma once

#include <functional>
#include <string>

#include "error.h"
#include "payload/byte_sink.h"

namespace fenu::payload {

// Writes `output` through `body`: into OUTPUT.tmp, every byte of every
// write (a short write is continued), closed, then renamed to `output`.
// Any failure, of a write, of the close or of the rename, removes the
// temporary file and leaves `output` as it was. Errors read "PATH: reason".
Result<> write_file(const std::string& output, const std::function<Result<>(ByteSink&)>& body);

}  // namespace fenu::payload
