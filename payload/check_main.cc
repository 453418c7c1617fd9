// fenu-check-payload: the build's payload check (payload/check.h), for a
// payload on disk. Prints why it refuses one, and exits 1.
//
//   fenu-check-payload [--windows] PAYLOAD.tar.gz
//
// --windows: the Windows executable's rules besides (names Windows reads
// otherwise, names that differ only in letter case).
#include <cstdio>
#include <string_view>

#include "payload/check.h"
#include "payload/mapped_file.h"

int main(int argc, char** argv) {
  const bool windows = argc == 3 && std::string_view(argv[1]) == "--windows";
  if (argc != 2 && !windows) {
    std::fprintf(stderr, "usage: fenu-check-payload [--windows] PAYLOAD\n");
    return 2;
  }
  auto bytes = fenu::payload::map_file(argv[argc - 1]);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
    return 1;
  }
  const auto rules = windows ? fenu::payload::Rules::kWindows : fenu::payload::Rules::kLinux;
  if (auto r = fenu::payload::check(*bytes, rules); !r) {
    std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}
