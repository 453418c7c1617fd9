// A directory of Debian source packages (.dsc files and the files they
// list), which the release takes the libraries' sources from: what it
// lacks is downloaded into it through a private apt state kept inside it
// (toolchains/debian.sh), and every package is verified before it is used,
// whether downloaded or held already: the .dsc against the archive's index,
// which apt takes only from a Release file whose signature verifies with
// Debian's archive keyring, and every file against the .dsc.
#pragma once

#include <string>
#include <vector>

#include "decide/dsc.h"
#include "decide/sources.h"
#include "error.h"

namespace fenu::decide {

struct SourceCacheSettings {
  std::string dir;
  std::string debian_sh;                       // toolchains/debian.sh
  std::vector<std::string> source_lines;       // deb-src lines the index is read from
  std::vector<std::string> uploader_keyrings;  // for a .dsc the index no longer has
  int timeout = 600;                           // seconds, for each call of apt
};

class SourceCache {
 public:
  // Locks the directory (another build may share it) until destroyed.
  static Result<SourceCache> open(SourceCacheSettings settings);
  SourceCache(SourceCache&&) noexcept;
  SourceCache& operator=(SourceCache&&) = delete;
  ~SourceCache();

  // The files of `package`, verified in the directory: its .dsc first, then
  // each it lists. `linked_by` says what needs it, for the messages.
  Result<std::vector<DscFile>> files_of(const SourcePackage& package, const std::string& linked_by);

  const std::string& dir() const { return settings_.dir; }

 private:
  explicit SourceCache(SourceCacheSettings settings, int lock)
      : settings_(std::move(settings)), lock_(lock) {}
  Result<> update();
  // The archive's index of the package's files; empty where it has none.
  Result<std::vector<IndexedFile>> indexed(const SourcePackage& package);
  Result<> download(const SourcePackage& package, const std::vector<IndexedFile>& files,
                    const std::string& linked_by);
  Result<> check_signature(const std::string& dsc_path);

  SourceCacheSettings settings_;
  int lock_ = -1;
  bool updated_ = false;
};

}  // namespace fenu::decide
