// Writes the tar form the payload uses: the ustar layout that `git archive`
// produces for a commit, with a leading pax global header carrying a comment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "payload/byte_sink.h"

namespace fenu::payload {

inline constexpr size_t kBlockSize = 512;
inline constexpr size_t kRecordSize = 20 * kBlockSize;
// The largest number the eleven octal digits of the size and time fields hold.
inline constexpr uint64_t kMaxOctal11 = 077777777777;

using Block = std::array<unsigned char, kBlockSize>;

// The fields of one ustar header. Numbers are written as zero-padded octal,
// the way `git archive` writes them.
struct UstarFields {
  std::string name;
  std::string prefix;
  char type = '0';
  uint32_t mode = 0664;
  uint64_t size = 0;
  uint64_t mtime = 0;
  std::string uname = "root";
  std::string gname = "root";
  std::string linkname;
};

Block encode_header(const UstarFields& fields);

// Recomputes the checksum field of a header block (as seven octal digits and a NUL).
void set_checksum(Block& block);

// One pax record: "<length> <key>=<value>\n", the length counting itself.
std::string pax_record(std::string_view key, std::string_view value);

// Streams members into a sink, padding data to whole blocks and the archive
// to whole records, exactly as `git archive --format=tar` lays them out.
class TarWriter {
 public:
  explicit TarWriter(ByteSink& sink) : sink_(sink) {}

  // Whether a member needs a per-file pax header: a path that no ustar
  // name and prefix can hold, or a size past eleven octal digits. git
  // archive names that header, and the member's name field, after the
  // member's object id, which the caller then passes in.
  static bool needs_object_id(std::string_view path, uint64_t size);
  // The same for a symbolic link: also when its target is longer than the
  // header's link field, which git archive then moves to a pax linkpath
  // record.
  static bool link_needs_object_id(std::string_view path, std::string_view target);

  Result<> write_global_comment(std::string_view comment, uint64_t mtime);
  // `name` ends in "/". `object_id`: the tree's, in hex, when needs_object_id.
  Result<> write_directory(std::string_view name, uint64_t mtime, std::string_view object_id = {});
  // Begins a regular file; its `size` bytes follow through write_data.
  // `object_id`: the blob's, in hex, when needs_object_id.
  Result<> begin_file(std::string_view name, uint32_t mode, uint64_t size, uint64_t mtime,
                      std::string_view object_id = {});
  Result<> write_data(std::span<const unsigned char> bytes);
  // A symbolic link to `target`, in git's form: mode 0777, size 0.
  // `object_id`: the blob's (its content is the target), in hex, when
  // link_needs_object_id.
  Result<> write_symlink(std::string_view name, std::string_view target, uint64_t mtime,
                         std::string_view object_id = {});
  // Pads the current file's data to a whole block.
  Result<> end_file();
  // Two zero blocks, then zeros to the end of the record.
  Result<> finish();

 private:
  Result<> write_entry_header(std::string_view path, char type, uint32_t mode, uint64_t size,
                              uint64_t mtime, std::string_view object_id,
                              std::string_view link_target = {});
  Result<> write_extended(char type, std::string_view name, std::string_view records,
                          uint64_t mtime);
  Result<> emit(std::span<const unsigned char> bytes);
  Result<> pad_block();

  ByteSink& sink_;
  uint64_t offset_ = 0;
  uint64_t data_left_ = 0;
};

}  // namespace fenu::payload
