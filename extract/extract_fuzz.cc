// libFuzzer target: the whole extraction over arbitrary payload bytes, into
// a fresh destination inside an otherwise empty sandbox, a few directories
// below the fuzzer's own. After every input nothing is outside the
// destination; every symbolic link in it, followed as the system follows
// it, leads to a place inside it; and the outcome is success or one error whose
// message is one line but for the path it names.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extract.h"
#include "extract/name.h"
#include "testutil/testutil.h"

namespace {

std::string base;

void check(bool ok) {
  if (!ok) std::abort();
}

// The decompressor's, the reader's, the unsafe-path, the link and the
// sparse-member messages are one line (names and targets are quoted). A file-system message is
// "<operation> <path>: <reason>", and its path is printed as it stands: a
// member name may hold a newline, so the message may too, but only inside
// that path.
bool is_well_formed(std::string_view message, std::string_view destination) {
  for (std::string_view own :
       {"gzip: ", "tar: ", "unsafe archive path \"", "unsupported sparse archive member \"",
        "unsafe symbolic link \"", "archive path \"", "too many symbolic links: \""}) {
    if (message.starts_with(own)) return message.find('\n') == std::string_view::npos;
  }
  for (std::string_view operation : {"mkdir ", "open ", "write ", "close ", "symlink "}) {
    if (!message.starts_with(operation)) continue;
    const std::string_view rest = message.substr(operation.size());
    const size_t colon = rest.rfind(": ");
    if (colon == std::string_view::npos || !rest.starts_with(destination)) return false;
    const std::string_view reason = rest.substr(colon + 2);
    return !reason.empty() && reason.find_first_of("\n:") == std::string_view::npos;
  }
  return false;
}

// Where `path` leads as the system resolves it, link by link: a missing
// element and what follows it taken as names of directories yet to be made;
// nothing for a loop, which the system refuses to follow.
std::optional<std::string> resolve(const std::string& path) {
  std::vector<std::string> left;  // elements still to walk, the next at the back
  auto push = [&](std::string_view p) {
    std::vector<std::string> elements;
    for (size_t start = 0; start <= p.size();) {
      size_t end = p.find('/', start);
      if (end == std::string_view::npos) end = p.size();
      if (end > start) elements.emplace_back(p.substr(start, end - start));
      start = end + 1;
    }
    left.insert(left.end(), elements.rbegin(), elements.rend());
  };
  push(path);
  std::string at = "/";
  for (int hops = 0; !left.empty();) {
    const std::string element = std::move(left.back());
    left.pop_back();
    const std::string next = fenu::clean(std::string(at).append("/").append(element));
    if (element == "." || element == "..") {
      at = next;
      continue;
    }
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) {
      std::string rest = next;
      for (auto it = left.rbegin(); it != left.rend(); ++it) rest.append("/").append(*it);
      return fenu::clean(rest);
    }
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++hops > 40) return std::nullopt;
    std::string target(4096, '\0');
    const ssize_t n = readlink(next.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    if (target.starts_with('/')) at.resize(1);  // the root
    push(target);
  }
  return at;
}

// Whether every symbolic link under `root`, followed as the system follows
// it, leads inside `root` (or to it).
bool links_lead_inside(const std::string& root) {
  const auto inside = resolve(root);
  if (!inside) return false;
  for (const std::string& path : fenu::testing::list_tree(root)) {
    const std::string full = root + "/" + path;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    const auto leads = resolve(full);
    if (leads && *leads != *inside && !leads->starts_with(*inside + "/")) return false;
  }
  return true;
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

  // Three levels down, so that a climb of up to four lands in `base`.
  const std::string sandbox = base + "/sandbox", dest = sandbox + "/a/b/dest";
  fenu::testing::remove_all(sandbox);
  check(mkdir(sandbox.c_str(), 0755) == 0 && mkdir((sandbox + "/a").c_str(), 0755) == 0 &&
        mkdir((sandbox + "/a/b").c_str(), 0755) == 0);
  auto result = fenu::testing::extract_bytes(payload, dest);
  if (!result) check(is_well_formed(result.error().message, dest));
  for (const std::string& path : fenu::testing::list_tree(base)) {
    check(path == "sandbox/" || path == "sandbox/a/" || path == "sandbox/a/b/" ||
          path.starts_with("sandbox/a/b/dest/") || path == "sandbox/a/b/dest");
  }
  check(links_lead_inside(dest));
  fenu::testing::remove_all(sandbox);
  return 0;
}
