// The file set this executable carries, laid into it at build time
// (payload.cmake, embed.S.in): one file, "payload.tar.gz".
#pragma once

#include "files/file_set.h"

namespace fenu::payload {

const files::FileSet& embedded();

}  // namespace fenu::payload
