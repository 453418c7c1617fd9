// A streaming tar reader: ustar headers, pax extended headers and GNU long
// names and links, yielded one entry at a time. All of the format's rules
// live here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "extract/byte_source.h"

namespace fenu {

// kOther: hard links, devices, FIFOs and unknown types, whose content (if
// any) is all there is of them.
enum class Kind { kDirectory, kRegular, kSymlink, kGlobalHeader, kOther };

struct Entry {
  std::string name;  // the full member name: prefix, pax path or GNU long name applied
  // What a link points to: the header's link name, or a pax linkpath or a
  // GNU long link ('K') in its place; empty for other kinds.
  std::string link_target;
  char type = 0;  // the raw type flag
  Kind kind = Kind::kRegular;
  uint64_t mode = 0;
  uint64_t size = 0;  // bytes of content
  // When the member was last changed, in seconds since 1970: a pax mtime
  // record's whole seconds, else the header's; none where neither reads as
  // a number (extraction never needs it).
  std::optional<int64_t> mtime;
  // A GNU sparse member (type 'S', or pax GNU.sparse.* records): its content
  // is the stored parts of the file, or a map of them and then the parts,
  // never the file itself.
  bool sparse = false;
};

class TarReader {
 public:
  // Extended headers, long names and long links larger than this are refused.
  static constexpr uint64_t kMaxExtendedSize = 1 << 20;

  explicit TarReader(ByteSource& source) : source_(source) {}

  // Moves to the next entry, skipping what is left of the current one.
  // Returns false at the end of the archive.
  Result<bool> next(Entry& entry);

  // Up to `max` bytes of the current entry's content, in place; empty once
  // it is all read. The bytes stay valid until the next call on the reader.
  Result<std::span<const unsigned char>> read_chunk(size_t max = SIZE_MAX);

  // The same, copied into `buffer`; returns how many bytes, 0 at the end.
  Result<size_t> read(std::span<unsigned char> buffer);

  // Once next() has said the archive ended: reads the rest of the stream,
  // which may hold zero fill and nothing else. Anything else (a second
  // archive, say) would be read by no one, the tree not written whole.
  Result<> finish();

 private:
  using Block = std::array<unsigned char, 512>;

  Result<size_t> read_full(std::span<unsigned char> out);
  Result<uint64_t> skip(uint64_t n);
  Result<bool> read_header();
  Result<std::string> read_extended(uint64_t size);
  Result<> skip_sparse_extensions();
  Result<bool> skip_rest_of_entry();

  ByteSource& source_;
  Block block_{};
  uint64_t remaining_ = 0;  // content bytes left in the current entry
  uint64_t padding_ = 0;    // zero fill after it, up to a whole block
  std::string global_;      // a global header's records, read and checked whole
  size_t global_read_ = 0;
  bool ended_ = false;
};

}  // namespace fenu
