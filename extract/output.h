// Writing the tree: directories and files under the destination, with errors
// in the form "<operation> <path>: <reason>".
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "extract/tar_reader.h"

namespace fenu {

// "<operation> <path>: <the system's description of err, in lower case>".
Error os_error(std::string_view operation, std::string_view path, int err);

// Creates `path` and every missing parent with 0755 (before the umask). An
// existing directory is accepted as it is. When a component exists but is not
// a directory, the error names that component with "not a directory".
Result<> make_directories(const std::string& path);

// Creates the directory `path` (and missing parents) for a directory entry.
Result<> write_directory(const std::string& path);

// Writes the current entry of `reader` to `path`: parents as for
// make_directories, then create-and-truncate with `mode & 0777` for a new
// file (an existing one keeps its permissions), the content, and the close.
Result<> write_file(const std::string& path, uint64_t mode, TarReader& reader);

// Where extraction puts the entries: the file system, through the two
// functions above, for the executable; the build's payload check reads
// every entry and puts it nowhere.
class Output {
 public:
  // A member's name, `raw` as in the archive and `cleaned`, that passed the
  // unsafe test: refused here when the system would read it as something
  // else than the file it names. The Linux file system takes any.
  virtual Result<> check_name(std::string_view /*raw*/, std::string_view /*cleaned*/) { return {}; }
  virtual Result<> directory(const std::string& path) = 0;
  virtual Result<> file(const std::string& path, uint64_t mode, TarReader& reader) = 0;

 protected:
  ~Output() = default;
};

Output& file_system();

}  // namespace fenu
