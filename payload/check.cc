#include "payload/check.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "extract/case_fold.h"
#include "extract/extract.h"
#include "extract/output.h"
#include "extract/quote.h"
#include "payload/file_set.h"

namespace fenu::payload {
namespace {

// What a member of another kind is, by its type flag.
std::string kind_of(char type) {
  switch (type) {
    case '1':
      return "a hard link";
    case '2':
      return "a symbolic link";
    case '3':
      return "a character device";
    case '4':
      return "a block device";
    case '6':
      return "a FIFO";
    default:
      return std::string("of type ") + quote(std::string_view(&type, 1));
  }
}

// Every entry read to its end, as the executable would write it; nothing
// put anywhere. What it would not write as it is, is noted, a line each.
class Nowhere final : public Output {
 public:
  explicit Nowhere(Rules rules) {
    if (rules == Rules::kWindows) windows_.emplace();
  }
  Result<> start(std::string_view) override { return {}; }
  Result<> check(const Entry& entry, std::string_view cleaned) override {
    if (windows_) {
      if (auto r = windows_->check(entry.name, cleaned); !r) return r;
    }
    if (entry.kind == Kind::kOther)
      others_ += "\n  " + quote(entry.name) + ": " + kind_of(entry.type);
    if (entry.kind != Kind::kDirectory) files_++;
    const auto [earlier, first] =
        written_.try_emplace(std::string(cleaned), entry.name, entry.kind);
    // A directory again changes nothing; anything else again replaces
    // what was written, or fails where the other is a directory.
    if (!first && (entry.kind != Kind::kDirectory || earlier->second.kind != Kind::kDirectory)) {
      again_ += "\n  " + quote(entry.name) + ", the same path as " + quote(earlier->second.name);
    }
    return {};
  }
  Result<> directory(const Entry&, std::string_view) override { return {}; }
  Result<> file(const Entry&, std::string_view, TarReader& reader) override {
    for (;;) {
      auto chunk = reader.read_chunk();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) return {};
    }
  }

  std::string others_;  // members of other kinds
  std::string again_;   // members whose cleaned name an earlier one had
  size_t files_ = 0;

 private:
  struct Written {
    std::string name;  // as in the archive
    Kind kind;
  };
  std::optional<WindowsNames> windows_;
  std::unordered_map<std::string, Written> written_;  // cleaned name -> the first member of it
};

}  // namespace

Result<> check(std::span<const unsigned char> payload, Rules rules) {
  const std::string executable =
      rules == Rules::kWindows ? "the Windows executable" : "the executable";
  const File files[] = {{"payload.tar.gz", payload}};
  Nowhere nowhere(rules);
  if (auto r = extract(FileSet(files), "", nowhere); !r)
    return fail(executable + " would refuse this payload: " + r.error().message);
  std::string refused;
  if (!nowhere.others_.empty()) {
    refused +=
        "\n" + executable +
        " would write these members as regular files, not as what they are:" + nowhere.others_;
  }
  if (!nowhere.again_.empty()) {
    refused +=
        "\n" + executable +
        " would write these members over an earlier one, which would be lost:" + nowhere.again_;
  }
  if (nowhere.files_ == 0)
    refused += "\n" + executable + " would write no file: this payload holds none";
  if (!refused.empty()) return fail(refused.substr(1));
  return {};
}

}  // namespace fenu::payload
