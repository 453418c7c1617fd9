// libFuzzer target: the whole extraction over arbitrary payload bytes, into
// a fresh destination inside an otherwise empty sandbox. After every input
// the sandbox holds nothing but the destination, and the outcome is success
// or one error whose message is one line but for the path it names.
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
#include <string_view>

#include "extract/extract.h"
#include "testutil/testutil.h"

namespace {

std::string base;

void check(bool ok) {
  if (!ok) std::abort();
}

// The decompressor's, the reader's, the unsafe-path and the sparse-member
// messages are one line (the name is quoted). A file-system message is
// "<operation> <path>: <reason>", and its path is printed as it stands: a
// member name may hold a newline, so the message may too, but only inside
// that path.
bool is_well_formed(std::string_view message, std::string_view destination) {
  for (std::string_view own :
       {"gzip: ", "tar: ", "unsafe archive path \"", "unsupported sparse archive member \""}) {
    if (message.starts_with(own)) return message.find('\n') == std::string_view::npos;
  }
  for (std::string_view operation : {"mkdir ", "open ", "write ", "close "}) {
    if (!message.starts_with(operation)) continue;
    const std::string_view rest = message.substr(operation.size());
    const size_t colon = rest.rfind(": ");
    if (colon == std::string_view::npos || !rest.starts_with(destination)) return false;
    const std::string_view reason = rest.substr(colon + 2);
    return !reason.empty() && reason.find_first_of("\n:") == std::string_view::npos;
  }
  return false;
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
  if (!result) check(is_well_formed(result.error().message, sandbox + "/dest"));
  for (const std::string& path : fenu::testing::list_tree(base)) {
    check(path == "sandbox/" || path.starts_with("sandbox/dest/") || path == "sandbox/dest");
  }
  fenu::testing::remove_all(sandbox);
  return 0;
}
