#include "extract/gzip_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace fenu {
namespace {

// The header's flags (RFC 1952, 2.3.1).
constexpr unsigned char kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
constexpr unsigned char kReservedFlags = 0xe0;

uint32_t little_endian(const unsigned char* bytes) {
  return bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
         (uint32_t{bytes[3]} << 24);
}

}  // namespace

GzipReader::GzipReader(files::Stream& input, std::unique_ptr<Inflater> inflater)
    : input_(input),
      inflater_(std::move(inflater)),
      out_(std::make_unique_for_overwrite<unsigned char[]>(kOutputSize)) {}

GzipReader::~GzipReader() { close(); }

void GzipReader::close() { inflater_.reset(); }

// The next piece of input into in_; false at its end.
bool GzipReader::next_input() {
  if (!in_.empty()) return true;
  if (input_done_) return false;
  in_ = input_.read_in_place(kInputStep);
  input_done_ = in_.empty();
  return !input_done_;
}

// The next bytes of the input into `out`, the carried ones first; false
// where the input ends before.
bool GzipReader::next_bytes(std::span<unsigned char> out) {
  for (unsigned char& byte : out) {
    if (carried_at_ < carried_size_) {
      byte = carried_[carried_at_++];
      continue;
    }
    if (!next_input()) return false;
    byte = in_[0];
    in_ = in_.subspan(1);
  }
  return true;
}

// Takes the next header bytes into `crc`: `count` of them, or with
// `to_zero`, up to and including the first zero byte. In runs, however long
// the field.
Result<> GzipReader::take_header_field(size_t count, bool to_zero, uint32_t& crc) {
  while (to_zero || count > 0) {
    const bool carried = carried_at_ < carried_size_;
    if (!carried && !next_input()) return fail("gzip: unexpected end of data");
    const std::span<const unsigned char> run =
        carried ? std::span<const unsigned char>(carried_.data() + carried_at_,
                                                 carried_size_ - carried_at_)
                : in_;
    size_t n = std::min(count, run.size());
    if (to_zero) {
      const auto* zero = static_cast<const unsigned char*>(std::memchr(run.data(), 0, run.size()));
      n = zero ? static_cast<size_t>(zero - run.data()) + 1 : run.size();
      to_zero = zero == nullptr;
    } else {
      count -= n;
    }
    crc = inflater_->crc32(crc, run.first(n));
    if (carried) {
      carried_at_ += n;
    } else {
      in_ = in_.subspan(n);
    }
  }
  return {};
}

// A member's header, in the words zlib gives each fault.
Result<> GzipReader::read_header() {
  uint32_t crc = 0;  // of the header so far, for FHCRC
  unsigned char fixed[10];
  if (!next_bytes({fixed, 2})) return fail("gzip: unexpected end of data");
  if (fixed[0] != 0x1f || fixed[1] != 0x8b) return fail("gzip: incorrect header check");
  if (!next_bytes({fixed + 2, 8})) return fail("gzip: unexpected end of data");
  crc = inflater_->crc32(crc, fixed);
  if (fixed[2] != 8) return fail("gzip: unknown compression method");
  const unsigned char flags = fixed[3];
  if (flags & kReservedFlags) return fail("gzip: unknown header flags set");
  if (flags & kExtra) {
    unsigned char length[2];
    if (!next_bytes(length)) return fail("gzip: unexpected end of data");
    crc = inflater_->crc32(crc, length);
    if (auto r = take_header_field(length[0] | (size_t{length[1]} << 8), false, crc); !r) return r;
  }
  for (const unsigned char field : {kName, kComment}) {
    if (!(flags & field)) continue;
    if (auto r = take_header_field(0, true, crc); !r) return r;
  }
  if (flags & kHeaderCrc) {
    unsigned char stored[2];
    if (!next_bytes(stored)) return fail("gzip: unexpected end of data");
    if ((stored[0] | (uint32_t{stored[1]} << 8)) != (crc & 0xffff))
      return fail("gzip: header crc mismatch");
  }
  if (auto r = inflater_->reset(); !r) return r;
  length_ = 0;
  phase_ = Phase::kData;
  return {};
}

// The trailer: the CRC-32 and the length of the member's data; then the
// end, or another member, and nothing else.
Result<> GzipReader::read_trailer() {
  unsigned char trailer[8];
  if (!next_bytes(trailer)) return fail("gzip: unexpected end of data");
  if (little_endian(trailer) != inflater_->crc()) return fail("gzip: incorrect data check");
  if (little_endian(trailer + 4) != length_) return fail("gzip: incorrect length check");
  if (carried_at_ == carried_size_ && !next_input()) {
    phase_ = Phase::kEnded;
    return {};
  }
  phase_ = Phase::kHeader;
  return read_header();
}

Result<> GzipReader::start() { return read_header(); }

Result<size_t> GzipReader::inflate_some(std::span<unsigned char> out) {
  while (phase_ == Phase::kTrailer) {
    if (auto r = read_trailer(); !r) return std::unexpected(r.error());
  }
  if (phase_ == Phase::kEnded) return 0;
  // With no input left, the inflater is asked all the same: it may hold
  // output it decoded ahead of what it could hand out.
  const bool input = next_input();
  const Inflater::Progress p = inflater_->inflate(in_, out);
  in_ = in_.subspan(p.read);
  length_ += static_cast<uint32_t>(p.written);
  if (p.ended) {
    std::copy_n(p.past.begin(), p.past_size, carried_.begin());
    carried_at_ = 0;
    carried_size_ = p.past_size;
    phase_ = Phase::kTrailer;
  }
  if (p.damage) {
    if (p.written == 0) return std::unexpected(*p.damage);
    pending_error_ = p.damage;  // once the bytes before it are read
  } else if (p.written == 0 && p.read == 0 && !p.ended) {
    // No progress with room to write: a stream the inflater cannot end,
    // whose input ran out within it.
    if (!input || (in_.empty() && !next_input())) return fail("gzip: unexpected end of data");
  }
  return p.written;
}

Result<size_t> GzipReader::read(std::span<unsigned char> out) {
  for (;;) {
    if (pending_error_) return std::unexpected(*pending_error_);
    if (phase_ == Phase::kEnded) return 0;
    auto n = inflate_some(out);
    // Once failed, the stream stays failed.
    if (!n) pending_error_ = n.error();
    if (!n || *n > 0) return n;
  }
}

Result<std::span<const unsigned char>> GzipReader::peek() {
  if (out_pos_ == out_end_) {
    auto n = read({out_.get(), kOutputSize});
    if (!n) return std::unexpected(n.error());
    out_pos_ = 0;
    out_end_ = *n;
  }
  return std::span<const unsigned char>(out_.get() + out_pos_, out_end_ - out_pos_);
}

void GzipReader::consume(size_t n) { out_pos_ += n; }

}  // namespace fenu
