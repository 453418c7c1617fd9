// The Windows side of files/pages.cc. The payload lies in the image's
// read-only data, whose pages the system drops and reads again as it needs:
// there is nothing to hand back.
#include <windows.h>

#include "files/file_set.h"

namespace fenu::files {

uintptr_t Stream::page_size() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void Stream::release_pages_before(uintptr_t /*address*/) {}

}  // namespace fenu::files
