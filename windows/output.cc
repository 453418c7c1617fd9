// The Windows side of extract/output.h: directories and files made with the
// system's wide-character calls, through long paths (\\?\), with errors in
// the Linux executable's words (errors.cc) and paths as typed (target.cc).
// The destination means what Windows means by it, resolved once; the names
// Windows reads otherwise, names that differ only in letter case, and names
// that reach a file or directory an earlier member reached under another
// name (file_id.cc) are refused before anything is written for them. Files
// are opened relative to their directory (directory.cc). A symbolic link is
// written as a file holding its target.
#include "extract/output.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "extract/case_fold.h"
#include "extract/quote.h"
#include "text/utf16.h"
#include "text/utf8.h"
#include "windows/destination.h"
#include "windows/directory.h"
#include "windows/errors.h"
#include "windows/file_id.h"
#include "windows/target.h"

namespace fenu {
namespace {

using windows::ancestor_ends;
using windows::Directory;
using windows::directory_id;
using windows::escaped;
using windows::file_id;
using windows::FileId;
using windows::FileIdHash;
using windows::kMaxPath;
using windows::resolve;
using windows::root_names_something;
using windows::shown;
using windows::Target;
using windows::wide;

DWORD attributes(const wchar_t* path) { return GetFileAttributesW(path); }

bool is_directory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates every missing directory of `target.system` up to its first
// `end` units. Whether each ancestor exists is found by halving (an
// ancestor exists only if every one above it does), so that a name
// thousands of elements deep costs a few probes, not one per element;
// then the missing ones are made downwards. When the deepest that exists
// is not a directory, the error names it with "not a directory".
Result<> make_directories(const Target& target, size_t end) {
  std::wstring path = target.system.substr(0, end);
  const std::vector<size_t> ends = ancestor_ends(path);  // deepest first
  auto probe = [&](size_t at) {
    const wchar_t kept = path[at];
    path[at] = L'\0';
    const DWORD a = attributes(path.c_str());
    path[at] = kept;
    return a;
  };
  // ends[missing..] exist; ends[..missing) do not.
  size_t exists_from = ends.size(), missing_to = 0;
  while (missing_to < exists_from) {
    const size_t mid = missing_to + (exists_from - missing_to) / 2;
    if (probe(ends[mid]) != INVALID_FILE_ATTRIBUTES) {
      exists_from = mid;
    } else {
      missing_to = mid + 1;
    }
  }
  const size_t missing = exists_from;
  if (missing < ends.size() && !is_directory(probe(ends[missing])))
    return std::unexpected(os_error("mkdir", shown(target, ends[missing]), ERROR_DIRECTORY));
  for (size_t i = missing; i-- > 0;) {
    const wchar_t kept = path[ends[i]];
    path[ends[i]] = L'\0';
    DWORD err = CreateDirectoryW(path.c_str(), nullptr) ? 0 : GetLastError();
    // Someone else may have made it meanwhile.
    if (err == ERROR_ALREADY_EXISTS && is_directory(attributes(path.c_str()))) err = 0;
    path[ends[i]] = kept;
    if (err != 0)
      return std::unexpected(os_error("mkdir", shown(target, ends[i]), static_cast<int>(err)));
  }
  return {};
}

Result<> open_error(const Target& target) {
  const DWORD err = GetLastError();
  const bool directory = is_directory(attributes(target.system.c_str()));
  return fail("open " + target.shown + ": " + windows::open_reason(err, directory));
}

// Writes all of `bytes` (at most 1 MiB: a chunk of content, or a target).
Result<> write_bytes(HANDLE file, const std::string& path, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
      return std::unexpected(os_error("write", path, static_cast<int>(GetLastError())));
    if (written == 0) return std::unexpected(os_error("write", path, ERROR_DISK_FULL));
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<> write_bytes(HANDLE file, const std::string& path, std::string_view text) {
  return write_bytes(file, path,
                     {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

Result<> copy_content(HANDLE file, const std::string& path, TarReader& reader) {
  for (;;) {
    auto chunk = reader.read_chunk(1 << 20);
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) return {};
    if (auto r = write_bytes(file, path, *chunk); !r) return r;
  }
}

class FileSystem final : public Output {
 public:
  Result<> start(std::string_view destination) override {
    // Not UTF-16 (a lone surrogate), it names nothing the system could
    // make, and could not be shown as typed.
    if (!text::is_utf8(destination))
      return std::unexpected(os_error("mkdir", escaped(destination), ERROR_INVALID_NAME));
    if (auto r = windows::refuse_device_or_dots(destination); !r) return r;
    auto base = resolve(destination);
    if (!base) return std::unexpected(base.error());
    if (!root_names_something(*base)) {
      return std::unexpected(
          os_error("mkdir", destination.empty() ? "." : destination, ERROR_BAD_PATHNAME));
    }
    // A new run: what an earlier one in this process wrote is no longer in the way.
    names_ = WindowsNames();
    directory_.close();
    entered_.clear();
    unasked_.clear();
    reached_.clear();
    base_ = std::move(*base);
    destination_ = destination;
    typed_.emplace(destination);
    shown_ = destination;
    separator_ = destination.find('\\') == std::string_view::npos &&
                         destination.find('/') != std::string_view::npos
                     ? '/'
                     : '\\';
    // Nothing between a drive-relative "C:" and the name: "C:a" is where it goes.
    const bool drive = shown_.size() == 2 && shown_[1] == ':';
    if (!shown_.empty() && !shown_.ends_with('/') && !shown_.ends_with('\\') && !drive)
      shown_ += separator_;
    return {};
  }
  Result<> check(const Entry& entry, std::string_view cleaned) override {
    // Too long for the system: refused before its name is remembered.
    const size_t separator = base_.ends_with(L'\\') ? 0 : 1;
    if (base_.size() + separator + text::utf16_length(cleaned) > kMaxPath) {
      const char* operation = entry.kind == Kind::kDirectory ? "mkdir" : "open";
      return std::unexpected(
          os_error(operation, shown_ + as_shown(cleaned), ERROR_FILENAME_EXCED_RANGE));
    }
    if (auto r = names_.check(entry.name, cleaned); !r) return r;
    node_ = names_.written().last();
    entered_.resize(names_.written().size());
    return {};
  }
  Result<> directory(const Entry& entry, std::string_view cleaned) override {
    Target t = target(cleaned);
    // The directories above it that exist, compared before anything is made.
    if (auto r = enter(t, entry); !r) return r;
    if (!CreateDirectoryW(t.system.c_str(), nullptr)) {
      if (auto r = make_directories(t, t.system.size()); !r) return r;
    }
    if (auto r = enter(t, entry); !r) return r;  // and those just made
    DWORD err;
    const auto id = directory_id(t.system, t.system.size(), err);
    // A directory that cannot be asked which it is cannot be compared: made
    // all the same, as on Linux.
    if (!id) return {};
    entered_[node_] = true;
    return reach(*id, entry);
  }
  Result<> file(const Entry& entry, std::string_view cleaned, TarReader& reader) override {
    return write(entry, cleaned, [&](HANDLE file, const std::string& shown) {
      return copy_content(file, shown, reader);
    });
  }
  // A link is a file holding its target, as git writes one where the
  // system makes no links (core.symlinks=false): the source stays whole,
  // and nothing needs a privilege.
  Result<> link(const Entry& entry, std::string_view cleaned) override {
    return write(entry, cleaned, [&](HANDLE file, const std::string& shown) {
      return write_bytes(file, shown, entry.link_target);
    });
  }
  Result<> finish() override {
    // The last file's directory, held open from one file to the next in it,
    // is let go; and the destination itself is made, when no member made it.
    directory_.close();
    if (is_directory(attributes(base_.c_str()))) return {};
    const Target t{base_,        base_.size() + 1, shown_,    shown_.size(),
                   destination_, &*typed_,         separator_};
    return make_directories(t, base_.size());
  }

 private:
  // Creates or empties the member's file and writes its content with
  // `content(file, shown path)`.
  template <typename Content>
  Result<> write(const Entry& entry, std::string_view cleaned, const Content& content) {
    Target t = target(cleaned);
    if (auto r = enter(t, entry); !r) return r;
    bool created;
    HANDLE file = directory_.open_for_writing(t.system, created);
    if (file == INVALID_HANDLE_VALUE) {
      const size_t parent = t.system.rfind(L'\\');
      if (auto r = make_directories(t, parent); !r) return r;
      if (auto r = enter(t, entry); !r) return r;  // those just made
      file = directory_.open_for_writing(t.system, created);
      if (file == INVALID_HANDLE_VALUE) return open_error(t);
    }
    // A file made new is no other member's: which file it is matters only
    // once a later member opens one that exists (asking costs, under wine,
    // a round trip to its mount manager).
    Result<> r;
    if (created) {
      unasked_.push_back(node_);
    } else if (const auto id = file_id(file)) {
      r = reach(*id, entry);
    }
    // Emptied, unless it was made just now: nothing of an old file stays.
    if (r && !created && !SetEndOfFile(file))
      r = std::unexpected(os_error("open", t.shown, static_cast<int>(GetLastError())));
    if (r) r = content(file, t.shown);
    if (!r) {
      CloseHandle(file);  // the first error is the one reported
      return r;
    }
    if (!CloseHandle(file))
      return std::unexpected(os_error("close", t.shown, static_cast<int>(GetLastError())));
    return {};
  }

  // A member's cleaned name as messages show it.
  std::string as_shown(std::string_view cleaned) const {
    std::string name(cleaned);
    std::replace(name.begin(), name.end(), '/', separator_);
    return name;
  }

  Target target(std::string_view cleaned) const {
    Target t{base_,    0,         shown_ + as_shown(cleaned), shown_.size(), destination_,
             &*typed_, separator_};
    if (!t.system.ends_with(L'\\')) t.system += L'\\';
    t.name_at = t.system.size();
    std::wstring name = wide(cleaned);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    t.system += name;
    return t;
  }

  // Compares each directory above the member that the run has not entered
  // before, from the top, by its file id with what the run reached under
  // another name: a directory reached again by its short name, or by a
  // link, would take this member in with the earlier one's. Stops at the
  // first that does not exist yet (it is made new); each is entered once,
  // so that a run opens each of its directories once, not once a member.
  Result<> enter(Target& t, const Entry& entry) {
    const CaseCollisions& written = names_.written();
    std::vector<uint32_t> up;  // not yet entered, deepest first
    for (uint32_t node = written.parent(node_); node != 0 && !entered_[node];
         node = written.parent(node))
      up.push_back(node);
    if (up.empty()) return {};
    // Where each of them ends in the path: the separators after the name's start.
    std::vector<size_t> ends;
    for (size_t at = t.system.find(L'\\', t.name_at); at != std::wstring::npos;
         at = t.system.find(L'\\', at + 1))
      ends.push_back(at);
    for (size_t i = up.size(); i-- > 0;) {
      DWORD err;
      const auto id = directory_id(t.system, ends[ends.size() - 1 - i], err);
      if (!id && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)) return {};
      entered_[up[i]] = true;  // what cannot be asked cannot be compared, now or later
      if (!id) continue;
      const auto [earlier, first] = reached_.try_emplace(*id, up[i]);
      if (!first && earlier->second != up[i]) return another_name(entry, earlier->second);
    }
    return {};
  }

  // A member that reaches a file or directory an earlier member of this
  // run reached under another name (an 8.3 short name, a hard link, any
  // alias the system resolves) is refused; otherwise remembered.
  Result<> reach(const FileId& id, const Entry& entry) {
    // The files made new so far, asked which they are now.
    for (const uint32_t node : unasked_) {
      std::wstring path = wide(names_.written().path_of(node));
      std::replace(path.begin(), path.end(), L'/', L'\\');
      path.insert(0, base_.ends_with(L'\\') ? base_ : base_ + L'\\');
      const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
      if (handle == INVALID_HANDLE_VALUE) continue;
      if (const auto made = file_id(handle)) reached_.try_emplace(*made, node);
      CloseHandle(handle);
    }
    unasked_.clear();
    const auto [earlier, first] = reached_.try_emplace(id, node_);
    if (first || earlier->second == node_) return {};
    return another_name(entry, earlier->second);
  }

  Result<> another_name(const Entry& entry, uint32_t earlier) const {
    return fail("archive path " + quote(entry.name) + " is another name for " +
                quote(names_.written().path_of(earlier)) +
                ", written before: both would be one file here");
  }

  std::wstring base_;        // the destination, resolved
  std::string destination_;  // as typed
  std::optional<windows::TypedDestination> typed_;
  std::string shown_;      // and with what joins a name to it
  char separator_ = '\\';  // between the name's elements, as shown
  WindowsNames names_;
  Directory directory_;            // the last file's
  uint32_t node_ = 0;              // the member being written, in names_
  std::vector<bool> entered_;      // by node: its directory was compared by its file id
  std::vector<uint32_t> unasked_;  // files made new, not yet asked which they are
  // What the run reached: each file and directory by its file id, and the
  // node that reached it first. A few words a member, whatever its name.
  std::unordered_map<FileId, uint32_t, FileIdHash> reached_;
};

}  // namespace

Output& file_system() {
  static FileSystem instance;
  return instance;
}

}  // namespace fenu
