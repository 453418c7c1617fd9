// fenu-src: writes the source tree it carries.
//
//   fenu-src                  extract into fenu-source
//   fenu-src --extract DIR    extract into DIR
//   fenu-src --version        print the name and version
//
// Only the first argument is ever an option, matched byte for byte. Anything
// else extracts into the default destination. One line reports the outcome.
// The process entry, the arguments and the line's way out are the system's:
// console.cc on Linux, windows/console.cc on Windows.
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "extract/extract.h"
#include "payload/embedded.h"

namespace fenu {
namespace {

constexpr std::string_view kName = FENU_NAME;
constexpr std::string_view kVersion = FENU_VERSION;

}  // namespace

int run(const std::vector<std::string>& args) {
  using console::Stream;
  if (!args.empty() && args[0] == "--version") {
    console::write_line(Stream::kOut, std::string(kName) + " " + std::string(kVersion));
    return 0;
  }
  std::string destination = std::string(kName) + "-source";
  if (args.size() >= 2 && args[0] == "--extract") destination = args[1];

  if (auto result = extract(payload::embedded(), destination); !result) {
    console::write_line(Stream::kErr, std::move(result.error().message));
    return 1;
  }
  console::write_line(Stream::kOut,
                      "Extracted " + std::string(kName) + " source to " + destination);
  return 0;
}

}  // namespace fenu
