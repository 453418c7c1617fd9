// Writes crafted payloads for the tests that need them inside an executable.
//
//   fenu-make-test-payload unsafe OUTPUT
//   fenu-make-test-payload long-name OUTPUT
#include <cstdio>
#include <string_view>

#include "payload/tar_writer.h"
#include "testutil/testutil.h"

namespace {

// A member before the unsafe one, which must stay written; larger than
// the 100-byte file-size limit a test sets (which the failure line fits).
std::string unsafe() {
  std::string first;
  while (first.size() < 240) first += "first\n";
  return fenu::testing::TarBuilder()
      .dir("a/")
      .file("a/f", first)
      .file("a/../../evil", "outside\n")
      .zero_blocks()
      .bytes();
}

// A member whose pax path is nearly the 1 MiB the reader takes: reading it
// needs that much memory at once, which a test denies.
std::string long_name() {
  std::string name;
  while (name.size() < 1000000) name += "n/";
  return fenu::testing::TarBuilder()
      .pax(fenu::payload::pax_record("path", name + "f"))
      .file("f", "x\n")
      .zero_blocks()
      .bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 3 ? argv[1] : "";
  if (kind != "unsafe" && kind != "long-name") {
    std::fprintf(stderr, "usage: fenu-make-test-payload unsafe|long-name OUTPUT\n");
    return 2;
  }
  const std::string tar = kind == "unsafe" ? unsafe() : long_name();
  fenu::testing::write_file(argv[2], fenu::testing::gzip(tar));
  return 0;
}
