// The destination as Windows means it, and the paths the run writes to:
// as the system is given them (\\?\ paths, resolved once) and as messages
// show them (the destination as typed, then the member's name).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "windows/destination.h"

namespace fenu::windows {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view units);

// Whether a \\?\ path goes on as \\?\UNC\, in any letter case, as Windows reads it.
bool is_unc(std::wstring_view path);

// How long the root of a \\?\ path is, separator included: \\?\C:\ and
// \\?\UNC\host\share\ (and \\?\Volume{...}\); nothing above it can be made.
size_t root_length(std::wstring_view path);

// Whether the root names a directory: a drive's or a volume's root
// (\\?\C:\, \\?\Volume{...}\) or a share. \\?\ alone, \\.\ alone,
// \\?\UNC\ without its host or share (///, \\?\UNC\host), the volume
// itself (\\?\Q:, \\.\Q:) or another device (\\?\GLOBALROOT\...) name
// nothing a directory could be made in.
bool root_names_something(std::wstring_view path);

// A destination that is not valid UTF-16 (a lone surrogate, which the
// command line can hold) as typed, the units that are no characters
// written as \uXXXX: a message is UTF-8.
std::string escaped(std::string_view typed);

// Why a destination, as typed, names nothing a directory could be made in,
// before anything is resolved or made: an element that names a device
// (nul, con, lpt1.txt, CONIN$: Windows opens the device, wherever the
// element stands), or in a \\?\ path, which Windows takes as given, an
// element "." or "..", which would be made as a directory of that name.
// Nothing when it is a destination.
Result<> refuse_device_or_dots(std::string_view typed);

// The destination as Windows means it, as a \\?\ path without a trailing
// separator (but for a root): C: and C:dir are on drive C's current
// directory, \dir and /dir on the current drive's root, \\host\share and
// //host/share a share; \\?\... is taken as given, and so is a device path
// typed as one (\\.\C:\...). Resolved once, against the current directory
// and drive, before any member is joined to it.
Result<std::wstring> resolve(std::string_view destination);

// The longest path the system takes, in UTF-16 units, \\?\ and all: a
// longer one could be neither made nor opened. Refused before anything is
// made for it or remembered of it, so that a hostile name tens of
// thousands of elements deep costs nothing: made level by level, each
// level looked up from the root again, its directories would cost time
// that grows faster than the depth (minutes under wine).
constexpr size_t kMaxPath = 32767;

// One path the run writes to: as the system is given it, and as messages
// show it (the destination as typed, then the member's name).
struct Target {
  std::wstring system;
  size_t name_at;  // where the member's name starts in `system`
  std::string shown;
  size_t shown_name_at;          // where it starts in `shown`
  std::string_view destination;  // as typed
  const windows::TypedDestination* typed;
  // Between the name's elements as shown: a backslash, as Windows shows
  // paths, but for a destination typed with slashes alone, so that no path
  // mixes the two.
  char separator = '\\';
};

// Ancestors of a path, each as its first `end` units: the path itself, then
// every directory above it down to the root's first, deepest first.
std::vector<size_t> ancestor_ends(std::wstring_view path);

// What messages call the first `end` units of `target.system`: the member's
// part as shown, the destination as typed, above it the typed text that
// names it, and above that the system's path.
std::string shown(const Target& target, size_t end);

}  // namespace fenu::windows
