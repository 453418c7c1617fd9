// The system's error numbers in the Linux executable's words: the same
// words for the same situation, and "error N" where there are none.
#pragma once

#include <windows.h>

#include <string>

namespace fenu::windows {

std::string reason(DWORD err);

// Why a file could not be opened for writing: the system refuses a
// directory in the way as access denied, which Linux calls "is a
// directory"; anything else (a read-only file, one another process holds)
// is what reason() says.
std::string open_reason(DWORD err, bool directory_in_the_way);

}  // namespace fenu::windows
