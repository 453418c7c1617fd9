// libFuzzer target: the whole extraction over arbitrary payload bytes, into
// a fresh destination inside an otherwise empty sandbox. After every input
// the sandbox holds nothing but the destination, and the outcome is success
// or one error with a one-line message.
//
// An input whose first byte is even is a tar stream, gzipped here so that
// the fuzzer reaches the tar reader and the file system; an odd one is the
// payload as it is, for the gzip layer.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "extract/extract.h"
#include "testutil/testutil.h"

namespace {

std::string base;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Large members fail with "file too large" instead of filling the disk.
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{8 << 20, 8 << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  const char* tmp = getenv("TMPDIR");
  base = std::string(tmp && *tmp ? tmp : "/tmp") + "/fenu-fuzz-XXXXXX";
  check(mkdtemp(base.data()) != nullptr);
  atexit([] { fenu::testing::remove_all(base); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string payload = data[0] % 2 == 0 ? fenu::testing::gzip(rest) : std::string(rest);

  const std::string sandbox = base + "/sandbox";
  fenu::testing::remove_all(sandbox);
  check(mkdir(sandbox.c_str(), 0755) == 0);
  auto result = fenu::testing::extract_bytes(payload, sandbox + "/dest");
  if (!result) {
    const std::string& message = result.error().message;
    check(!message.empty() && message.find('\n') == std::string::npos);
  }
  for (const std::string& path : fenu::testing::list_tree(base)) {
    check(path == "sandbox/" || path.starts_with("sandbox/dest/") || path == "sandbox/dest");
  }
  fenu::testing::remove_all(sandbox);
  return 0;
}
