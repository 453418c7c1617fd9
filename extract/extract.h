// Writes the carried source tree under a destination directory.
#pragma once

#include <string_view>

#include "error.h"
#include "files/file_set.h"

namespace fenu {

class Output;

// Streams "payload.tar.gz" from `files` through gzip and tar and writes every
// member under `destination` to `output`, in archive order. Returns the
// first error; what was written before it stays.
Result<> extract(const files::FileSet& files, std::string_view destination, Output& output);

// The same into the file system.
Result<> extract(const files::FileSet& files, std::string_view destination);

}  // namespace fenu
