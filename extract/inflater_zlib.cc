// The inflater where ISA-L is not linked: zlib's, raw (no framing of its
// own), with zlib's CRC-32 of what it writes.
#include <zlib.h>

#include <algorithm>

#include "extract/inflater.h"

namespace fenu {
namespace {

class ZlibInflater final : public Inflater {
 public:
  ~ZlibInflater() override {
    if (open_) inflateEnd(&zs_);
  }
  Result<> reset() override;
  Progress inflate(std::span<const unsigned char> in, std::span<unsigned char> out) override;
  uint32_t crc() const override { return crc_; }
  uint32_t crc32(uint32_t crc, std::span<const unsigned char> bytes) const override;

 private:
  z_stream zs_{};
  bool open_ = false;
  uint32_t crc_ = 0;
};

Result<> ZlibInflater::reset() {
  crc_ = static_cast<uint32_t>(::crc32(0, nullptr, 0));
  // Negative window bits: raw deflate, with the largest window.
  const int status = open_ ? inflateReset(&zs_) : inflateInit2(&zs_, -MAX_WBITS);
  if (status != Z_OK) return fail("gzip: out of memory");
  open_ = true;
  return {};
}

Inflater::Progress ZlibInflater::inflate(std::span<const unsigned char> in,
                                         std::span<unsigned char> out) {
  // zlib's sizes are 32 bits: at most that much of either per call.
  zs_.next_in = const_cast<unsigned char*>(in.data());  // zlib only reads it
  zs_.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
  zs_.next_out = out.data();
  zs_.avail_out = static_cast<uInt>(std::min<size_t>(out.size(), UINT32_MAX));
  const uInt in_before = zs_.avail_in, out_before = zs_.avail_out;
  const int status = ::inflate(&zs_, Z_NO_FLUSH);
  Progress p;
  p.read = in_before - zs_.avail_in;
  p.written = out_before - zs_.avail_out;
  p.ended = status == Z_STREAM_END;
  crc_ = static_cast<uint32_t>(::crc32(crc_, out.data(), static_cast<uInt>(p.written)));
  if (status == Z_MEM_ERROR) {
    p.damage = Error{"gzip: out of memory"};
  } else if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
    p.damage = Error{std::string("gzip: ") + (zs_.msg ? zs_.msg : "invalid compressed data")};
  }
  return p;
}

uint32_t ZlibInflater::crc32(uint32_t crc, std::span<const unsigned char> bytes) const {
  while (!bytes.empty()) {
    const auto n = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
    crc = static_cast<uint32_t>(::crc32(crc, bytes.data(), n));
    bytes = bytes.subspan(n);
  }
  return crc;
}

}  // namespace

std::unique_ptr<Inflater> make_zlib_inflater() { return std::make_unique<ZlibInflater>(); }

}  // namespace fenu
