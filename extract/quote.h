// The quoted form of a member name used in the unsafe-path message.
#pragma once

#include <string>
#include <string_view>

namespace fenu {

// Double quotes around `name`; inside, '"' and '\' get a backslash, control
// characters become \n, \t, ... or \xNN, other non-printable characters \uNNNN
// or \UNNNNNNNN, bytes that are not valid UTF-8 \xNN, and printable
// characters (non-ASCII ones too) stay as they are. Hex digits are lower case.
std::string quote(std::string_view name);

}  // namespace fenu
