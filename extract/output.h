// Writing the tree: directories, files and symbolic links under the
// destination, with errors in the form "<operation> <path>: <reason>".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "error.h"
#include "extract/tar_reader.h"

namespace fenu {

// "<operation> <path>: <the system's description of err, in lower case>".
Error os_error(std::string_view operation, std::string_view path, int err);

// What refused a member: its name or form (unsafe, sparse), the rules for
// symbolic links (an unsafe target, a link written before on its way, too
// many links), or the output's own check().
enum class Refusal { kName, kLink, kOutput };

// Where extraction puts the entries: the file system for the executable
// (extract/output.cc, windows/output.cc); the build's payload check reads
// every entry and puts it nowhere. Each member comes by its cleaned name
// (never "." and never unsafe), to be joined to the destination the way
// the system means it.
class Output {
 public:
  // Once, before any member: the destination exactly as the user gave it.
  virtual Result<> start(std::string_view destination) = 0;
  // A member that passed the unsafe test, before anything is written for
  // it: refused here when the system would read its name as something else
  // than the file it names. The Linux file system takes any.
  virtual Result<> check(const Entry& /*entry*/, std::string_view /*cleaned*/) { return {}; }
  // A member refused before anything was written for it (unsafe, sparse,
  // a link's rules, or by check()): the run ends with `why`. The build's
  // check notes it instead and reads on, so as to name every member it
  // refuses.
  virtual Result<> refused(const Entry& /*entry*/, Error why, Refusal /*by*/) {
    return std::unexpected(std::move(why));
  }
  virtual Result<> directory(const Entry& entry, std::string_view cleaned) = 0;
  virtual Result<> file(const Entry& entry, std::string_view cleaned, TarReader& reader) = 0;
  // A symbolic link whose target is safe, at a name no link of this run
  // is at or above: a link on Linux, on Windows a file holding the target.
  virtual Result<> link(const Entry& entry, std::string_view cleaned) = 0;
  // Once, after the last member, when all went well: the destination is
  // made if no member made it (an empty tree is an empty directory), so
  // that a run that reports success leaves it there.
  virtual Result<> finish() = 0;

 protected:
  ~Output() = default;
};

// The system's file system, writing as the executable does: directories
// 0755 and files `mode & 0777` (before the umask) on Linux, an existing
// file emptied and rewritten and keeping its permissions, a link replacing
// a file or link at its name without following it (and refused where one
// of its parents, as the system reaches it, is a link the run wrote),
// every missing parent made; errors in the Linux executable's words.
Output& file_system();

}  // namespace fenu
