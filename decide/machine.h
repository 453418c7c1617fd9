// The machine the notices are made on: its files, dpkg-query's answers,
// its compilers, and the directory of source packages the release takes
// the libraries' sources from (decide/source_cache.h), opened when first
// needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decide/notices.h"
#include "decide/source_cache.h"
#include "decide/sources.h"

namespace fenu::decide {

// Where the libraries' source packages are read from and kept.
struct SourcesSettings {
  std::string cache;                // FENU_SOURCE_PACKAGES
  std::string debian_sh;            // toolchains/debian.sh
  std::vector<std::string> suites;  // Debian releases to read the index of too
  std::string sources_list;         // deb-src lines to read it from, instead of the machine's
  std::vector<std::string> uploader_keyrings = {"/usr/share/keyrings/debian-keyring.gpg",
                                                "/usr/share/keyrings/debian-maintainers.gpg"};
  int timeout = 600;  // seconds, for each call of apt (FENU_DOWNLOAD_TIMEOUT)
};

class MachineSystem final : public NoticesSystem {
 public:
  explicit MachineSystem(SourcesSettings settings) : settings_(std::move(settings)) {}

  std::string real_path(const std::string& path) override;
  std::optional<std::string> read_file(const std::string& path) override;
  Result<std::string> dpkg_search(const std::vector<std::string>& paths) override;
  Result<std::string> dpkg_show(std::string_view format,
                                const std::vector<std::string>& packages) override;
  Result<std::vector<Held>> source_files(const SourcePackage& package,
                                         const std::string& why) override;

 private:
  SourcesSettings settings_;
  std::optional<SourceCache> cache_;
};

// What `compiler`'s links take of its own, as dpkg knows it: the source
// package of its C library (with `all`, of its runtime libraries and zlib
// too), and those Debian built each from.
Result<std::vector<LinkedSource>> linked_by_compiler(const std::string& compiler, bool all,
                                                     NoticesSystem& system);

}  // namespace fenu::decide
