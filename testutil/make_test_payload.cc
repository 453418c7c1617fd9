// Writes crafted payloads for the tests that need them inside an executable.
//
//   fenu-make-test-payload unsafe OUTPUT
#include <cstdio>
#include <string_view>

#include "testutil/testutil.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "unsafe") {
    std::fprintf(stderr, "usage: fenu-make-test-payload unsafe OUTPUT\n");
    return 2;
  }
  // A member before the unsafe one, which must stay written; larger than
  // the 100-byte file-size limit a test sets (which the failure line fits).
  std::string first;
  while (first.size() < 240) first += "first\n";
  const std::string tar = fenu::testing::TarBuilder()
                              .dir("a/")
                              .file("a/f", first)
                              .file("a/../../evil", "outside\n")
                              .zero_blocks()
                              .bytes();
  fenu::testing::write_file(argv[2], fenu::testing::gzip(tar));
  return 0;
}
