/*
 * Encodes tar headers and streams an archive's members into a byte sink. Each member goes through
 * write_entry_header, which picks between the plain name field, a split into prefix and name, and
 * a pax header written ahead of the member. Output passes through emit, whose running offset_
 * decides how much padding a block or record needs. A file is begin_file, write_data as often as
 * needed, then end_file, with data_left_ holding the bytes still owed; directories and links are
 * one call each. finish comes last.
 */
#include "payload/tar_writer.h"

#include <algorithm>
#include <cstring>

namespace fenu::payload {
namespace {

// Copies without a NUL and cuts the text at `width`; the bytes after a shorter text stay as they
// were, so the block must start out zeroed.
void put_text(Block& block, size_t offset, size_t width, std::string_view text) {
  std::memcpy(block.data() + offset, text.data(), std::min(width, text.size()));
}

// Zero-padded octal in `width - 1` digits and a NUL; numbers too large for
// that are written in the base-256 form (high bit of the first byte set).
void put_number(Block& block, size_t offset, size_t width, uint64_t value) {
  unsigned char* field = block.data() + offset;
  const size_t digits = width - 1;
  // An 8-byte field has 7 digits and so holds values below 8^7 = 2097152 in octal. From 22 digits
  // on the shift would be 66 bits or more, which a 64-bit value does not allow, and there any
  // value fits.
  if (digits >= 22 || value < (uint64_t{1} << (3 * digits))) {
    for (size_t i = digits; i-- > 0; value >>= 3)
      field[i] = static_cast<unsigned char>('0' + (value & 7));
    field[digits] = 0;
    return;
  }
  for (size_t i = width; i-- > 1; value >>= 8) field[i] = static_cast<unsigned char>(value & 0xff);
  field[0] = 0x80;
}

// Where `git archive` splits a long path into the ustar prefix and name: the
// last "/" within the prefix field's width, ignoring a trailing "/".
size_t path_prefix_length(std::string_view path, size_t max_prefix) {
  // `path` must not be empty, as the loop steps back before it looks. For "dir/sub/" the trailing
  // "/" is passed over and the result is 3; 0 means there is no "/" to split at.
  size_t i = path.size();
  if (i > 1 && path[i - 1] == '/') i--;
  if (i > max_prefix) i = max_prefix;
  do {
    i--;
  } while (i > 0 && path[i] != '/');
  return i;
}

}  // namespace

void set_checksum(Block& block) {
  // The sum is taken with the checksum field itself read as eight spaces. At most it is 512 * 255
  // = 130560, which fits seven octal digits.
  std::memset(block.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  put_number(block, 148, 8, sum);
}

Block encode_header(const UstarFields& f) {
  Block block{};
  put_text(block, 0, 100, f.name);
  put_number(block, 100, 8, f.mode);
  put_number(block, 108, 8, 0);
  put_number(block, 116, 8, 0);
  put_number(block, 124, 12, f.size);
  put_number(block, 136, 12, f.mtime);
  block[156] = static_cast<unsigned char>(f.type);
  put_text(block, 157, 100, f.linkname);
  put_text(block, 257, 6, std::string_view("ustar\0", 6));
  put_text(block, 263, 2, "00");
  put_text(block, 265, 31, f.uname);
  put_text(block, 297, 31, f.gname);
  put_number(block, 329, 8, 0);
  put_number(block, 337, 8, 0);
  put_text(block, 345, 155, f.prefix);
  // Last, since the sum covers the fields above.
  set_checksum(block);
  return block;
}

std::string pax_record(std::string_view key, std::string_view value) {
  const size_t body = key.size() + value.size() + 3;  // " ", "=", "\n"
  // Counting its own digits can lengthen the number. With a body of 98 the tries are 99, 100 and
  // 101, and 101 stands: three digits and 98.
  size_t length = body + 1;
  while (std::to_string(length).size() + body != length)
    length = std::to_string(length).size() + body;
  std::string record = std::to_string(length);
  record.append(" ").append(key).append("=").append(value).append("\n");
  return record;
}

Result<> TarWriter::emit(std::span<const unsigned char> bytes) {
  offset_ += bytes.size();
  return sink_.write(bytes);
}

Result<> TarWriter::pad_block() {
  static constexpr Block zeros{};
  const size_t used = offset_ % kBlockSize;
  if (used == 0) return {};
  return emit(std::span(zeros).first(kBlockSize - used));
}

Result<> TarWriter::write_extended(char type, std::string_view name, std::string_view records,
                                   uint64_t mtime) {
  const Block header = encode_header({.name = std::string(name),
                                      .type = type,
                                      .mode = 0666,
                                      .size = records.size(),
                                      .mtime = mtime});
  if (auto r = emit(header); !r) return r;
  if (auto r = emit({reinterpret_cast<const unsigned char*>(records.data()), records.size()}); !r)
    return r;
  return pad_block();
}

Result<> TarWriter::write_global_comment(std::string_view comment, uint64_t mtime) {
  return write_extended('g', "pax_global_header", pax_record("comment", comment), mtime);
}

namespace {

// The ustar prefix length for `path`, or 0 when the name field holds it
// whole or no split fits (a per-file pax path then).
size_t split_at(std::string_view path) {
  if (path.size() <= 100) return 0;
  const size_t prefix = path_prefix_length(path, 155);
  // The "/" at the split is stored in neither field, hence the 1. A 150-byte path whose last "/"
  // is at 60 gives a prefix of 60 and a name of 89; with it at 40 the name would be 109, and the
  // result is 0.
  return prefix > 0 && path.size() - prefix - 1 <= 100 ? prefix : 0;
}

bool needs_pax_path(std::string_view path) { return path.size() > 100 && split_at(path) == 0; }

// The header's link name field holds this many bytes, without a NUL.
constexpr size_t kLinkNameSize = 100;

}  // namespace

bool TarWriter::needs_object_id(std::string_view path, uint64_t size) {
  return needs_pax_path(path) || size > kMaxOctal11;
}

bool TarWriter::link_needs_object_id(std::string_view path, std::string_view target) {
  return needs_pax_path(path) || target.size() > kLinkNameSize;
}

Result<> TarWriter::write_entry_header(std::string_view path, char type, uint32_t mode,
                                       uint64_t size, uint64_t mtime, std::string_view object_id,
                                       std::string_view link_target) {
  UstarFields fields{.type = type, .mode = mode, .size = size, .mtime = mtime};
  std::string records;
  if (needs_pax_path(path)) {
    fields.name = std::string(object_id) + ".data";
    records += pax_record("path", path);
  } else if (const size_t prefix = split_at(path); prefix > 0) {
    fields.prefix = path.substr(0, prefix);
    fields.name = path.substr(prefix + 1);
  } else {
    fields.name = path;
  }
  // A target that fills the field exactly is kept there, without a NUL.
  if (link_target.size() > kLinkNameSize) {
    fields.linkname = "see " + std::string(object_id) + ".paxheader";
    records += pax_record("linkpath", link_target);
  } else {
    fields.linkname = link_target;
  }
  // The header then says 0 and the pax record carries the true size.
  if (size > kMaxOctal11) {
    fields.size = 0;
    records += pax_record("size", std::to_string(size));
  }
  if (!records.empty()) {
    // Checked before anything is written, so a missing id leaves no half-made member in the sink.
    if (object_id.empty())
      return fail("no object id to name the pax header of " + std::string(path));
    const std::string name = std::string(object_id) + ".paxheader";
    // A pax header applies to the member header that follows it, so it goes first.
    if (auto r = write_extended('x', name, records, mtime); !r) return r;
  }
  return emit(encode_header(fields));
}

Result<> TarWriter::write_directory(std::string_view name, uint64_t mtime,
                                    std::string_view object_id) {
  return write_entry_header(name, '5', 0775, 0, mtime, object_id);
}

Result<> TarWriter::begin_file(std::string_view name, uint32_t mode, uint64_t size, uint64_t mtime,
                               std::string_view object_id) {
  data_left_ = size;
  return write_entry_header(name, '0', mode, size, mtime, object_id);
}

Result<> TarWriter::write_symlink(std::string_view name, std::string_view target, uint64_t mtime,
                                  std::string_view object_id) {
  return write_entry_header(name, '2', 0777, 0, mtime, object_id, target);
}

Result<> TarWriter::write_data(std::span<const unsigned char> bytes) {
  if (bytes.size() > data_left_) return fail("file grew while it was being packed");
  data_left_ -= bytes.size();
  return emit(bytes);
}

Result<> TarWriter::end_file() {
  if (data_left_ != 0) return fail("file shrank while it was being packed");
  return pad_block();
}

Result<> TarWriter::finish() {
  static constexpr std::array<unsigned char, kRecordSize> zeros{};
  // Between 1 and 10240 zeros, a whole record when the archive already ends on one. If 512 bytes
  // are left, that is one zero block, short of the two that end an archive, so another full record
  // follows.
  const auto tail = static_cast<size_t>(kRecordSize - offset_ % kRecordSize);
  if (auto r = emit(std::span(zeros).first(tail)); !r) return r;
  if (tail < 2 * kBlockSize) return emit(zeros);
  return {};
}

}  // namespace fenu::payload
