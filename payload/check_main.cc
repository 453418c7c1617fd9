// fenu-check-payload: the build's payload check (payload/check.h), for a
// payload on disk. Prints what it refuses, naming every member, and exits
// 1 when the executable would refuse the payload when it runs (no setting
// makes it write the tree), 3 when it would write it, but not whole or not
// as it is.
//
//   fenu-check-payload [--windows] DESTINATION PAYLOAD.tar.gz
//
// --windows: the Windows executable's rules besides (names Windows reads
// otherwise, names that differ only in letter case, its longest path).
// DESTINATION: the executable's default one (NAME-source), which paths
// are counted under.
#include <cstdio>
#include <string_view>

#include "payload/check.h"
#include "payload/mapped_file.h"

int main(int argc, char** argv) {
  const bool windows = argc == 4 && std::string_view(argv[1]) == "--windows";
  if (argc != 3 && !windows) {
    std::fprintf(stderr, "usage: fenu-check-payload [--windows] DESTINATION PAYLOAD\n");
    return 2;
  }
  auto bytes = fenu::payload::map_file(argv[argc - 1]);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
    return 1;
  }
  const auto rules = windows ? fenu::payload::Rules::kWindows : fenu::payload::Rules::kLinux;
  const fenu::payload::Findings found = fenu::payload::check(*bytes, rules, argv[argc - 2]);
  if (!found.stops.empty()) std::fprintf(stderr, "%s\n", found.stops.c_str());
  if (!found.not_whole.empty()) std::fprintf(stderr, "%s\n", found.not_whole.c_str());
  if (!found.stops.empty()) return 1;
  if (!found.not_whole.empty()) return 3;
  return 0;
}
