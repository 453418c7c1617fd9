// fenu-check-payload: reads a payload through the very readers and name
// rules the executable extracts with, writing nothing, so that the build
// refuses a payload the executable would refuse (not gzip, damaged, bytes
// after the last member, an unsafe name), with the executable's own
// message, instead of shipping an executable that always fails. It also
// refuses one the executable would not write as it is: a member that is
// neither a directory nor a regular file, which the executable writes as a
// regular file (a link, a device or a FIFO as an empty one); each is named.
//
//   fenu-check-payload [--windows] PAYLOAD.tar.gz
//
// --windows: the Windows executable's rules besides (names Windows reads
// otherwise, names that differ only in letter case).
#include <clocale>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

#include "extract/case_fold.h"
#include "extract/extract.h"
#include "extract/output.h"
#include "extract/quote.h"
#include "payload/mapped_file.h"

namespace fenu {
namespace {

// Unicode's simple upper-case mapping, one UTF-16 unit at a time, from the
// C library's C.UTF-8 locale: what NTFS's table holds, near enough for the
// build's check (the Windows executable folds with Windows' own table).
void fold_c_utf8(std::u16string& units) {
  for (char16_t& c : units) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const wint_t upper = std::towupper(c);
    if (upper <= 0xffff) c = static_cast<char16_t>(upper);
  }
}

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

// Every entry read to its end, as the executable would write it; nothing put anywhere.
class Nowhere final : public Output {
 public:
  explicit Nowhere(FoldUnits windows_fold) {
    if (windows_fold != nullptr) windows_.emplace(windows_fold);
  }
  Result<> start(std::string_view) override { return {}; }
  Result<> check(const Entry& entry, std::string_view cleaned) override {
    if (entry.kind == Kind::kOther)
      others_ += "\n  " + quote(entry.name) + ": " + kind_of(entry.type);
    if (windows_) return windows_->check(entry.name, cleaned);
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
  // The members of other kinds, a line each; empty when there are none.
  const std::string& others() const { return others_; }

 private:
  std::optional<WindowsNames> windows_;
  std::string others_;
};

}  // namespace
}  // namespace fenu

int main(int argc, char** argv) {
  const bool windows = argc == 3 && std::string_view(argv[1]) == "--windows";
  if (argc != 2 && !windows) {
    std::fprintf(stderr, "usage: fenu-check-payload [--windows] PAYLOAD\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const char* executable = windows ? "the Windows executable" : "the executable";
  fenu::FoldUnits fold = nullptr;
  if (windows) {
    fold = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ? fenu::fold_c_utf8 : fenu::fold_ascii;
  }
  auto bytes = fenu::payload::map_file(path);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
    return 1;
  }
  const fenu::payload::File files[] = {{"payload.tar.gz", *bytes}};
  fenu::Nowhere nowhere(fold);
  if (auto r = fenu::extract(fenu::payload::FileSet(files), "", nowhere); !r) {
    std::fprintf(stderr, "%s would refuse this payload: %s\n", executable,
                 r.error().message.c_str());
    return 1;
  }
  if (!nowhere.others().empty()) {
    std::fprintf(stderr, "%s would write these members as regular files, not as what they are:%s\n",
                 executable, nowhere.others().c_str());
    return 1;
  }
  return 0;
}
