#include "extract/tar_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace fenu {
namespace {

constexpr size_t kBlockSize = 512;

constexpr char kEndInHeader[] = "tar: unexpected end of archive inside a header";
constexpr char kEndInData[] = "tar: unexpected end of archive inside member data";
constexpr char kBadNumber[] = "tar: invalid number in a header field";
constexpr char kBadPax[] = "tar: invalid pax extended header record";

struct Field {
  size_t offset, size;
};
constexpr Field kName{0, 100}, kMode{100, 8}, kSize{124, 12}, kMtime{136, 12}, kChecksum{148, 8},
    kLinkName{157, 100}, kMagic{257, 8}, kPrefix{345, 155};
constexpr size_t kType = 156;
// Old GNU sparse headers: whether extension blocks follow, in the header at
// 482 and in each extension block at 504.
constexpr size_t kGnuSparseExtended = 482, kGnuSparseExtensionExtended = 504;

std::span<const unsigned char> field(std::span<const unsigned char, kBlockSize> block, Field f) {
  return block.subspan(f.offset, f.size);
}

// The text of a field or of long-name data, up to its first NUL.
std::string c_string(std::span<const unsigned char> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), 0);
  return std::string(bytes.begin(), end);
}

bool is_zero(std::span<const unsigned char> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c == 0; });
}

bool has_magic(std::span<const unsigned char, kBlockSize> block, std::string_view magic) {
  return std::memcmp(block.data() + kMagic.offset, magic.data(), magic.size()) == 0;
}

// Octal text, with leading and trailing spaces and NULs ignored; empty is 0.
std::optional<uint64_t> parse_octal(std::span<const unsigned char> bytes) {
  auto blank = [](unsigned char c) { return c == ' ' || c == 0; };
  while (!bytes.empty() && blank(bytes.front())) bytes = bytes.subspan(1);
  while (!bytes.empty() && blank(bytes.back())) bytes = bytes.first(bytes.size() - 1);
  uint64_t value = 0;
  for (unsigned char c : bytes) {
    if (c < '0' || c > '7' || value > (std::numeric_limits<uint64_t>::max() >> 3))
      return std::nullopt;
    value = value << 3 | (c - '0');
  }
  return value;
}

// A numeric field: octal text, or the base-256 form (high bit of the first
// byte set; the next bit gives the sign). Values must fit in 63 bits.
std::optional<int64_t> parse_number(std::span<const unsigned char> bytes) {
  if (bytes.empty() || (bytes[0] & 0x80) == 0) {
    auto value = parse_octal(bytes);
    if (!value || *value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::nullopt;
    return static_cast<int64_t>(*value);
  }
  const unsigned char invert = (bytes[0] & 0x40) ? 0xff : 0;
  uint64_t value = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    unsigned char c = bytes[i] ^ invert;
    if (i == 0) c &= 0x7f;
    if ((value >> 56) != 0) return std::nullopt;
    value = value << 8 | c;
  }
  if ((value >> 63) != 0) return std::nullopt;
  return invert ? ~static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// Accepts the stored checksum if it equals the sum of the header's bytes,
// counted unsigned or (as some old writers did) signed, with the checksum
// field itself counted as eight spaces.
bool checksum_matches(std::span<const unsigned char, kBlockSize> block) {
  const auto stored = parse_octal(field(block, kChecksum));
  if (!stored) return false;
  int64_t unsigned_sum = 8 * ' ', signed_sum = 8 * ' ';
  for (auto part :
       {block.first(kChecksum.offset), block.subspan(kChecksum.offset + kChecksum.size)}) {
    for (unsigned char c : part) {
      unsigned_sum += c;
      signed_sum += static_cast<signed char>(c);
    }
  }
  return *stored == static_cast<uint64_t>(unsigned_sum) ||
         static_cast<int64_t>(*stored) == signed_sum;
}

struct PaxOverrides {
  std::optional<std::string> path;
  std::optional<std::string> linkpath;
  std::optional<uint64_t> size;
  std::optional<int64_t> mtime;
  bool sparse = false;                     // any GNU.sparse.* record
  std::optional<std::string> sparse_name;  // GNU.sparse.name: the file's real name
};

// Records of the form "<length> <key>=<value>\n", the length counting the
// whole record. Only "path", "linkpath" and "size" matter to extraction, and the GNU
// sparse records (every version of them), which mark a member it refuses;
// "mtime" to the build, which dates the manual by it.
Result<> parse_pax(std::string_view data, PaxOverrides& pax) {
  while (!data.empty()) {
    const size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 20) return fail(kBadPax);
    // The length counts the whole record, so it can never exceed the data:
    // checking that before each digit also keeps the arithmetic from wrapping.
    size_t length = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '9') return fail(kBadPax);
      const auto digit = static_cast<size_t>(c - '0');
      if (digit > data.size() || length > (data.size() - digit) / 10) return fail(kBadPax);
      length = length * 10 + digit;
    }
    if (length <= space + 1 || length > data.size() || data[length - 1] != '\n')
      return fail(kBadPax);
    const std::string_view record = data.substr(space + 1, length - space - 2);
    data.remove_prefix(length);
    const size_t equals = record.find('=');
    if (equals == std::string_view::npos || equals == 0) return fail(kBadPax);
    const std::string_view key = record.substr(0, equals), value = record.substr(equals + 1);
    if (key == "path" || key == "linkpath") {
      // A NUL would cut the name short where the operating system reads it.
      if (value.find('\0') != std::string_view::npos) return fail(kBadPax);
      if (!value.empty()) (key == "path" ? pax.path : pax.linkpath) = std::string(value);
    } else if (key == "size") {
      uint64_t size = 0;
      if (value.empty()) return fail(kBadPax);
      for (char c : value) {
        if (c < '0' || c > '9') return fail(kBadPax);
        const auto digit = static_cast<uint64_t>(c - '0');
        // Up to 2^63 - 1, as the base-256 form allows.
        if (size > (uint64_t{INT64_MAX} - digit) / 10) return fail(kBadPax);
        size = size * 10 + digit;
      }
      pax.size = size;
    } else if (key == "mtime") {
      // Whole seconds, the fraction after them dropped; a value that is
      // no time leaves the header's.
      const bool negative = value.starts_with('-');
      const std::string_view whole = value.substr(negative, value.find('.') - negative);
      int64_t seconds = 0;
      const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
      if (ec == std::errc() && end == whole.data() + whole.size() && !whole.empty() &&
          whole[0] != '-')
        pax.mtime = negative ? -seconds : seconds;
    } else if (key.starts_with("GNU.sparse.")) {
      pax.sparse = true;
      if (key == "GNU.sparse.name") {
        // The member's name, as "path" is: never one a NUL cuts short.
        if (value.find('\0') != std::string_view::npos) return fail(kBadPax);
        if (!value.empty()) pax.sparse_name = std::string(value);
      }
    }
  }
  return {};
}

// Types whose size field describes no data: links, devices, directories, FIFOs.
bool is_header_only(char type) { return type >= '1' && type <= '6'; }

Kind kind_of(char type, uint64_t mode, bool old_style_directory) {
  if (type == '5' || (mode & 0170000) == 0040000 || old_style_directory) return Kind::kDirectory;
  if (type == '0' || type == '\0' || type == '7') return Kind::kRegular;
  if (type == '2') return Kind::kSymlink;
  return Kind::kOther;
}

// The name field, after the ustar prefix (headers with the POSIX magic,
// whatever their version bytes: old GNU headers, magic "ustar  ", keep times
// there), then a pax path, then a GNU long name. A sparse member's real name
// is its GNU.sparse.name, where the header holds a made-up one.
std::string member_name(std::span<const unsigned char, kBlockSize> block, const PaxOverrides& pax,
                        const std::optional<std::string>& long_name) {
  if (pax.sparse_name) return *pax.sparse_name;
  if (long_name) return *long_name;
  if (pax.path) return *pax.path;
  std::string name = c_string(field(block, kName));
  if (has_magic(block, std::string_view("ustar\0", 6))) {
    const std::string prefix = c_string(field(block, kPrefix));
    if (!prefix.empty()) name = prefix + "/" + name;
  }
  return name;
}

// The link name field, then a pax linkpath, then a GNU long link, as for names.
std::string link_target(std::span<const unsigned char, kBlockSize> block, const PaxOverrides& pax,
                        const std::optional<std::string>& long_link) {
  if (long_link) return *long_link;
  if (pax.linkpath) return *pax.linkpath;
  return c_string(field(block, kLinkName));
}

}  // namespace

Result<size_t> TarReader::read_full(std::span<unsigned char> out) {
  size_t done = 0;
  while (done < out.size()) {
    auto bytes = source_.peek();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) break;
    const size_t n = std::min(bytes->size(), out.size() - done);
    std::memcpy(out.data() + done, bytes->data(), n);
    source_.consume(n);
    done += n;
  }
  return done;
}

Result<uint64_t> TarReader::skip(uint64_t n) {
  uint64_t done = 0;
  while (done < n) {
    auto bytes = source_.peek();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) break;
    const size_t step = static_cast<size_t>(std::min<uint64_t>(bytes->size(), n - done));
    source_.consume(step);
    done += step;
  }
  return done;
}

// Reads the next header into block_. Returns false at the end of the
// archive: end of stream on a block boundary, or one or two zero blocks.
Result<bool> TarReader::read_header() {
  for (int zero_blocks = 0; zero_blocks < 2; zero_blocks++) {
    auto n = read_full(block_);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return false;
    if (*n < kBlockSize) return fail(kEndInHeader);
    if (!is_zero(block_)) {
      if (zero_blocks > 0) return fail("tar: non-zero block after a zero block");
      if (!checksum_matches(block_)) return fail("tar: header checksum mismatch");
      return true;
    }
  }
  return false;
}

Result<std::string> TarReader::read_extended(uint64_t size) {
  if (size > kMaxExtendedSize) return fail("tar: extended header larger than 1 MiB");
  std::string data(static_cast<size_t>(size), '\0');
  auto n = read_full({reinterpret_cast<unsigned char*>(data.data()), data.size()});
  if (!n) return std::unexpected(n.error());
  if (*n < size) return fail(kEndInData);
  if (auto s = skip((kBlockSize - size % kBlockSize) % kBlockSize); !s)
    return std::unexpected(s.error());
  return data;
}

Result<> TarReader::skip_sparse_extensions() {
  bool more = block_[kGnuSparseExtended] != 0;
  while (more) {
    Block extension;
    auto n = read_full(extension);
    if (!n) return std::unexpected(n.error());
    if (*n < kBlockSize) return fail(kEndInHeader);
    more = extension[kGnuSparseExtensionExtended] != 0;
  }
  return {};
}

// Skips what is left of the current entry's data and its zero fill. Returns
// false when the archive ends inside the fill, which is a proper end.
Result<bool> TarReader::skip_rest_of_entry() {
  global_.clear();
  global_read_ = 0;
  auto skipped = skip(remaining_);
  if (!skipped) return std::unexpected(skipped.error());
  if (*skipped < remaining_) return fail(kEndInData);
  remaining_ = 0;
  skipped = skip(padding_);
  if (!skipped) return std::unexpected(skipped.error());
  const bool ended_in_fill = *skipped < padding_;
  padding_ = 0;
  return !ended_in_fill;
}

Result<bool> TarReader::next(Entry& entry) {
  if (ended_) return false;
  auto more = skip_rest_of_entry();
  if (!more) return std::unexpected(more.error());
  if (!*more) {
    ended_ = true;
    return false;
  }

  PaxOverrides pax;
  std::optional<std::string> long_name, long_link;
  bool pending = false;  // extended headers read that belong to the next entry
  for (;;) {
    auto got = read_header();
    if (!got) return std::unexpected(got.error());
    if (!*got) {
      ended_ = true;
      if (pending) return fail("tar: archive ends after an extended header");
      return false;
    }
    const char type = static_cast<char>(block_[kType]);
    const auto header_size = parse_number(field(block_, kSize));
    if (!header_size) return fail(kBadNumber);
    if (*header_size < 0) return fail("tar: negative size in a header");
    const auto size = static_cast<uint64_t>(*header_size);

    if (type == 'x' || type == 'L' || type == 'K') {
      auto data = read_extended(size);
      if (!data) return std::unexpected(data.error());
      pending = true;
      if (type == 'x') {
        if (auto r = parse_pax(*data, pax); !r) return std::unexpected(r.error());
      } else {
        (type == 'L' ? long_name : long_link) =
            c_string({reinterpret_cast<const unsigned char*>(data->data()), data->size()});
      }
      continue;
    }

    const auto mode = parse_number(field(block_, kMode));
    if (!mode) return fail(kBadNumber);
    entry.type = type;
    entry.mode = static_cast<uint64_t>(*mode);
    entry.size = size;
    if (type == 'g') {
      // Read whole and checked like a per-file header; its content is served from here.
      auto data = read_extended(size);
      if (!data) return std::unexpected(data.error());
      PaxOverrides ignored;
      if (auto r = parse_pax(*data, ignored); !r) return std::unexpected(r.error());
      global_ = std::move(*data);
      global_read_ = 0;
      entry.name = c_string(field(block_, kName));
      entry.link_target.clear();
      entry.kind = Kind::kGlobalHeader;
      return true;
    }
    entry.name = member_name(block_, pax, long_name);
    if (pax.size) entry.size = *pax.size;
    entry.mtime = pax.mtime ? pax.mtime : parse_number(field(block_, kMtime));
    const bool old_style_directory = type == '\0' && entry.name.ends_with('/');
    entry.kind = kind_of(type, entry.mode, old_style_directory);
    entry.link_target =
        entry.kind == Kind::kSymlink ? link_target(block_, pax, long_link) : std::string();
    entry.sparse = type == 'S' || pax.sparse;
    if (is_header_only(type) || old_style_directory) entry.size = 0;
    if (type == 'S' && has_magic(block_, std::string_view("ustar  \0", 8))) {
      if (auto r = skip_sparse_extensions(); !r) return std::unexpected(r.error());
    }
    remaining_ = entry.size;
    padding_ = (kBlockSize - entry.size % kBlockSize) % kBlockSize;
    return true;
  }
}

Result<std::span<const unsigned char>> TarReader::read_chunk(size_t max) {
  if (global_read_ < global_.size()) {
    const size_t n = std::min(max, global_.size() - global_read_);
    const auto* data = reinterpret_cast<const unsigned char*>(global_.data()) + global_read_;
    global_read_ += n;
    return std::span(data, n);
  }
  if (remaining_ == 0 || max == 0) return std::span<const unsigned char>();
  auto bytes = source_.peek();
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->empty()) return fail(kEndInData);
  const size_t n = static_cast<size_t>(std::min<uint64_t>({bytes->size(), remaining_, max}));
  source_.consume(n);
  remaining_ -= n;
  return bytes->first(n);
}

Result<> TarReader::finish() {
  for (;;) {
    auto bytes = source_.peek();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) return {};
    if (!is_zero(*bytes)) return fail("tar: data after the end of the archive");
    source_.consume(bytes->size());
  }
}

Result<size_t> TarReader::read(std::span<unsigned char> buffer) {
  auto chunk = read_chunk(buffer.size());
  if (!chunk) return std::unexpected(chunk.error());
  if (chunk->empty()) return 0;
  std::memcpy(buffer.data(), chunk->data(), chunk->size());
  return chunk->size();
}

}  // namespace fenu
