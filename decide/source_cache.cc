/*
 * Keeps a directory of source packages and hands out a package's files only after checking them.
 * files_of() asks indexed() what the archive lists, calls download() where a file is missing, and
 * compares digests; where the index has nothing, it turns to check_signature() and a .dsc already
 * held. The index is read with success at most once per object, which `updated_` records. open()
 * locks the directory for as long as the object lives, so the fixed names inside it, such as
 * partial/ and apt/, have one user at a time among those that open it this way.
 */
#include "decide/source_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "decide/read.h"
#include "decide/run.h"

namespace fenu::decide {

namespace fs = std::filesystem;

namespace {

bool is_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// What apt said that matters: its error and warning lines, else all of it.
std::string apt_said(const Ran& ran) {
  std::string lines;
  std::istringstream in(ran.err + ran.out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("E: ") || line.starts_with("W: ") || line.starts_with("Err:") ||
        line.starts_with("cannot ")) {
      lines += (lines.empty() ? "" : "\n") + line;
    }
  }
  if (lines.empty()) lines = ran.err.empty() ? ran.out : ran.err;
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

// update() writes this text and indexed() compares the marker with it, so a change in its form
// makes the index be read again.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// As apt names one version of a source package: "NAME=VERSION".
std::string apt_version(const SourcePackage& package) {
  return package.name + "=" + package.version;
}

}  // namespace

Result<SourceCache> SourceCache::open(SourceCacheSettings settings) {
  std::error_code error;
  fs::create_directories(settings.dir + "/apt", error);
  if (error) return fail("mkdir " + settings.dir + "/apt: " + error.message());
  std::string lock_path = settings.dir + "/.lock";
  // O_CLOEXEC matters for the lock: flock() belongs to the open file, and a child that inherited
  // it would keep the directory locked after this process let go.
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return fail("open " + lock_path + ": " + std::strerror(errno));
  // Another build sharing the directory may be downloading: wait for it.
  while (::flock(lock, LOCK_EX) != 0) {
    // An interrupted wait goes on, unless the signal was one asking this program to end.
    if (errno != EINTR || ending_signal() != 0) {
      int failure = errno;
      ::close(lock);
      return fail("lock " + lock_path + ": " + std::strerror(failure));
    }
  }
  return SourceCache(std::move(settings), lock);
}

SourceCache::SourceCache(SourceCache&& other) noexcept
    : settings_(std::move(other.settings_)), lock_(other.lock_), updated_(other.updated_) {
  // Leaves the lock to one owner: the moved-from object's destructor then closes nothing.
  other.lock_ = -1;
}

SourceCache::~SourceCache() {
  if (lock_ >= 0) ::close(lock_);
}

// Reads the archive's index into the private apt state: first the list of sources is written, then
// debian.sh's source-index runs, and last comes the marker that indexed() looks at.
Result<> SourceCache::update() {
  std::string state = settings_.dir + "/apt";
  std::string lines = joined(settings_.source_lines);
  if (auto written = write_whole(state + "/sources.list", lines); !written) return written;
  auto ran = run_captured({settings_.debian_sh, "source-index", state}, settings_.timeout);
  if (!ran || ran->status != 0) {
    std::string why = ran ? apt_said(*ran) : ran.error().message;
    return fail("cannot read Debian's index of source packages (" +
                lines.substr(0, lines.find('\n')) +
                (settings_.source_lines.size() > 1 ? ", ..." : "") + "): " + why +
                "\nThe index is taken only from a Release file whose signature verifies with "
                "Debian's archive keyring (debian-archive-keyring): check the machine's network "
                "and apt sources" +
                (ran ? std::string() : ", or give it more time (FENU_DOWNLOAD_TIMEOUT)") +
                ", and build again.");
  }
  // Written only after the index was read, so a first read that failed leaves no marker and is
  // tried again next time.
  if (auto written = write_whole(state + "/updated", lines); !written) return written;
  updated_ = true;
  return {};
}

// Looks the package up, reading the index first where the marker is missing or holds other source
// lines, and again where the package is not found and this object has not read it yet. An empty
// result means that an index read by this object lacks the package.
Result<std::vector<IndexedFile>> SourceCache::indexed(const SourcePackage& package) {
  std::string state = settings_.dir + "/apt";
  if (!updated_) {
    auto last = read_file(state + "/updated");
    if (!last || *last != joined(settings_.source_lines)) {
      if (auto done = update(); !done) return std::unexpected(done.error());
    }
  }
  // Two rounds at most. With a matching marker and `updated_` false, status 3 leads to update(); a
  // second 3 finds `updated_` true and returns the empty list. A failed update() returns at once.
  for (;;) {
    auto ran = run_captured({settings_.debian_sh, "source-uris", state, apt_version(package)},
                            settings_.timeout);
    if (!ran) return std::unexpected(ran.error());
    if (ran->status == 0) return parse_print_uris(ran->out);
    // Only 3 goes on to the check below; another status is an error, so a broken lookup is not
    // taken for an absent package.
    if (ran->status != 3) {
      return fail("cannot look " + name_version(package) +
                  " up in Debian's index: " + apt_said(*ran));
    }
    // Not in the index as last read: read it again, once.
    if (updated_) return std::vector<IndexedFile>{};
    if (auto done = update(); !done) return std::unexpected(done.error());
  }
}

// Fetches the package into partial/, then moves in what the directory lacks. It compares no digest
// itself: files_of() does that afterwards for held and new files alike.
Result<> SourceCache::download(const SourcePackage& package, const std::vector<IndexedFile>& files,
                               const std::string& linked_by) {
  // Downloaded beside, and moved in once whole: an interrupted download
  // leaves no file under a name the directory's packages use.
  std::string partial = settings_.dir + "/partial";
  std::error_code error;
  fs::remove_all(partial, error);
  fs::create_directories(partial, error);
  if (error) return fail("mkdir " + partial + ": " + error.message());
  for (const IndexedFile& file : files) {
    std::string held = settings_.dir + "/" + file.name;
    if (is_file(held)) {
      // apt leaves a file it finds whole where it downloads.
      fs::create_hard_link(held, partial + "/" + file.name, error);
      if (error) fs::copy_file(held, partial + "/" + file.name, error);
    }
  }
  std::string state = settings_.dir + "/apt";
  auto ran =
      run_captured({settings_.debian_sh, "source-download", state, partial, apt_version(package)},
                   settings_.timeout);
  std::string what = "cannot download the source package " + name_version(package) + " (" +
                     linked_by + ") from Debian's archive";
  if (!ran) {
    fs::remove_all(partial, error);
    return fail(what + ": " + ran.error().message +
                (ending_signal() != 0
                     ? std::string()
                     : "\nCheck the machine's network, or give the download more time "
                       "(FENU_DOWNLOAD_TIMEOUT), and build again."));
  }
  if (ran->status != 0) {
    fs::remove_all(partial, error);
    return fail(what + ": " + apt_said(*ran) +
                "\nCheck the machine's network and apt sources, or set FENU_SOURCE_PACKAGES to a "
                "directory that holds " +
                dsc_name(package.name, package.version) +
                " and the files it lists, and build again.");
  }
  for (const IndexedFile& file : files) {
    std::string held = settings_.dir + "/" + file.name;
    // A held file is not replaced, even where it differs from the archive's; files_of() then
    // reports it.
    if (is_file(held)) continue;
    fs::rename(partial + "/" + file.name, held, error);
    if (error) return fail(what + ": apt left no " + file.name);
  }
  fs::remove_all(partial, error);
  return {};
}

Result<> SourceCache::check_signature(const std::string& dsc_path) {
  std::vector<std::string> argv = {"gpgv"};
  std::string keyrings;
  for (const std::string& keyring : settings_.uploader_keyrings) {
    if (!is_file(keyring)) continue;
    argv.insert(argv.end(), {"--keyring", keyring});
    keyrings += (keyrings.empty() ? "" : ", ") + keyring;
  }
  // Stopped here, since gpgv without --keyring would fall back to a default keyring.
  if (keyrings.empty()) {
    return fail(
        "no keyring of Debian's uploaders is installed to verify its signature with "
        "(apt-get install debian-keyring)");
  }
  argv.push_back(dsc_path);
  auto ran = run_captured(argv, settings_.timeout);
  if (!ran) return std::unexpected(ran.error());
  if (ran->status != 0) {
    std::string said = ran->err;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return fail("its signature does not verify with " + keyrings + ": " + said);
  }
  return {};
}

// The .dsc is vouched for either by the index or by an uploader's signature, and only then read
// and parsed. What it says is checked against the package asked for, then the index, then the
// files in the directory.
Result<std::vector<DscFile>> SourceCache::files_of(const SourcePackage& package,
                                                   const std::string& linked_by) {
  const std::string& dir = settings_.dir;
  std::string name = dsc_name(package.name, package.version);
  std::string path = dir + "/" + name;
  auto index = indexed(package);
  if (!index) return std::unexpected(index.error());
  if (!index->empty()) {
    const IndexedFile* indexed_dsc = nullptr;
    for (const IndexedFile& file : *index) {
      if (file.name == name) indexed_dsc = &file;
    }
    // Without this, a .dsc lying in the directory could be parsed though no digest had covered it.
    if (indexed_dsc == nullptr) {
      return fail("Debian's index lists no " + name + " for " + name_version(package));
    }
    bool missing = false;
    for (const IndexedFile& file : *index) missing = missing || !is_file(dir + "/" + file.name);
    if (missing) {
      if (auto done = download(package, *index, linked_by); !done) {
        return std::unexpected(done.error());
      }
    }
    // Every file, downloaded or held, is what the archive's index lists.
    for (const IndexedFile& file : *index) {
      std::string held = dir + "/" + file.name;
      auto digest = sha256_of_file(held);
      if (!digest) return std::unexpected(digest.error());
      // Compared as text, which works because both sides are lowercase: parse_print_uris() lowers
      // the archive's.
      if (*digest != file.sha256 || fs::file_size(held) != file.size) {
        return fail(held + " is not the file Debian's archive has for " + name_version(package) +
                    " (its SHA-256 is " + *digest + ", the archive's " + file.sha256 +
                    "): remove it, and build again to download it");
      }
    }
  } else if (!is_file(path)) {
    return fail(name_version(package) + " (" + linked_by +
                ") is no longer in Debian's archive, and the release must carry its source: "
                "bring the machine up to date (apt-get update && apt-get upgrade) and build "
                "again, or set FENU_SOURCE_PACKAGES to a directory that holds " +
                name + " and the files it lists");
  } else if (auto signed_by = check_signature(path); !signed_by) {
    return fail(name_version(package) + " (" + linked_by +
                ") is no longer in Debian's archive, and " + path +
                " cannot be verified without it: " + signed_by.error().message);
  }
  auto text = read_file(path);
  if (!text) return std::unexpected(text.error());
  auto dsc = parse_dsc(*text);
  if (!dsc) return fail(path + ": " + dsc.error().message);
  // A signature shows who signed, not which package: a signed .dsc of another version, stored
  // under this name, would get this far.
  if (dsc->source != package.name || dsc->version != package.version) {
    return fail(path + " is the .dsc of " + dsc->source + " " + dsc->version + ", not of " +
                name_version(package));
  }
  for (const DscFile& file : dsc->files) {
    // True from the start with an empty index, where there is nothing to compare and the signature
    // has vouched for the list. Otherwise a single entry must match in name, digest and size
    // together.
    bool agrees = index->empty();
    for (const IndexedFile& entry : *index) {
      agrees = agrees ||
               (entry.name == file.name && entry.sha256 == file.sha256 && entry.size == file.size);
    }
    if (!agrees) {
      return fail(path + " and Debian's index differ on " + file.name + ": neither is used");
    }
  }
  if (auto checked = check_dsc_files(*dsc, dir); !checked) {
    return fail(checked.error().message +
                "\n(remove what differs, and build again to download it)");
  }
  auto digest = sha256_of_file(path);
  if (!digest) return std::unexpected(digest.error());
  // A .dsc cannot list its own digest, so its size and SHA-256 are taken from the file here.
  std::vector<DscFile> files = {{name, fs::file_size(path), *digest}};
  files.insert(files.end(), dsc->files.begin(), dsc->files.end());
  return files;
}

}  // namespace fenu::decide
