// fenu-check-signed: whether a signed Windows executable is the unsigned
// build plus one Authenticode signature (release/authenticode.h). Prints
// the fault found, and exits 1.
//
//   fenu-check-signed [--timestamp] UNSIGNED.exe SIGNED.exe
//
// --timestamp: the signature must carry one RFC 3161 time stamp, of itself.
#include <cstdio>
#include <string_view>

#include "payload/mapped_file.h"
#include "release/authenticode.h"

int main(int argc, char** argv) {
  fenu::release::SignedExpectations expect;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--timestamp") {
    expect.timestamp = true;
    first = 2;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: fenu-check-signed [--timestamp] UNSIGNED.exe SIGNED.exe\n");
    return 2;
  }
  auto unsigned_file = fenu::payload::map_file(argv[first]);
  if (!unsigned_file) {
    std::fprintf(stderr, "%s\n", unsigned_file.error().message.c_str());
    return 1;
  }
  auto signed_file = fenu::payload::map_file(argv[first + 1]);
  if (!signed_file) {
    std::fprintf(stderr, "%s\n", signed_file.error().message.c_str());
    return 1;
  }
  if (auto r = fenu::release::check_signed(*unsigned_file, *signed_file, expect); !r) {
    std::fprintf(stderr, "%s: %s\n", argv[first + 1], r.error().message.c_str());
    return 1;
  }
  return 0;
}
