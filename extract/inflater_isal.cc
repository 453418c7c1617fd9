// The inflater where ISA-L is linked (x86-64, aarch64: extract/isal.cmake):
// its raw inflate, which keeps the gzip CRC-32 of what it writes as it
// goes, and none of its own framing.
#include <crc.h>
#include <igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "extract/inflater.h"

namespace fenu {
namespace {

class IsalInflater final : public Inflater {
 public:
  Result<> reset() override;
  Progress inflate(std::span<const unsigned char> in, std::span<unsigned char> out) override;
  uint32_t crc() const override { return isal_.crc; }
  uint32_t crc32(uint32_t crc, std::span<const unsigned char> bytes) const override;

 private:
  void took(std::span<const unsigned char> bytes);

  inflate_state isal_;
  // The last bytes ISA-L took of its input, over all calls: at the stream's
  // end, those it holds unread among the bits it read ahead are the last
  // of them.
  std::array<unsigned char, 8> recent_{};
  size_t recent_size_ = 0;
};

void IsalInflater::took(std::span<const unsigned char> bytes) {
  if (bytes.size() >= recent_.size()) {
    std::memcpy(recent_.data(), bytes.data() + bytes.size() - recent_.size(), recent_.size());
    recent_size_ = recent_.size();
    return;
  }
  const size_t keep = std::min(recent_size_, recent_.size() - bytes.size());
  std::memmove(recent_.data(), recent_.data() + recent_size_ - keep, keep);
  std::memcpy(recent_.data() + keep, bytes.data(), bytes.size());
  recent_size_ = keep + bytes.size();
}

Result<> IsalInflater::reset() {
  isal_inflate_init(&isal_);
  recent_size_ = 0;
  // Raw deflate, the CRC-32 of the output kept, no header or trailer read.
  isal_.crc_flag = ISAL_GZIP_NO_HDR;
  return {};
}

Inflater::Progress IsalInflater::inflate(std::span<const unsigned char> in,
                                         std::span<unsigned char> out) {
  inflate_state& s = isal_;
  // ISA-L's sizes are 32 bits: at most that much of either per call.
  s.next_in = const_cast<unsigned char*>(in.data());  // ISA-L only reads it
  s.avail_in = static_cast<uint32_t>(std::min<size_t>(in.size(), UINT32_MAX));
  s.next_out = out.data();
  s.avail_out = static_cast<uint32_t>(std::min<size_t>(out.size(), UINT32_MAX));
  const uint32_t in_before = s.avail_in, out_before = s.avail_out;
  const int status = isal_inflate(&s);
  Progress p;
  // On damaged data ISA-L can count bytes past the input's end as taken
  // (its read-ahead), leaving avail_in wrapped: it took at most what it
  // was given.
  p.read = s.avail_in <= in_before ? in_before - s.avail_in : in_before;
  p.written = s.avail_out <= out_before ? out_before - s.avail_out : out_before;
  p.ended = s.block_state == ISAL_BLOCK_FINISH;
  took(in.first(p.read));
  if (p.ended && s.read_in_length >= 8) {
    // Whole bytes ISA-L read ahead past the stream's end (the trailer's
    // first): the last it took.
    p.past_size = std::min<size_t>(static_cast<size_t>(s.read_in_length) / 8, recent_size_);
    std::memcpy(p.past.data(), recent_.data() + recent_size_ - p.past_size, p.past_size);
  }
  switch (status) {
    case ISAL_DECOMP_OK:
    case ISAL_END_INPUT:
    case ISAL_OUT_OVERFLOW:
      break;
    case ISAL_INVALID_BLOCK:
      p.damage = Error{"gzip: invalid block"};
      break;
    case ISAL_INVALID_SYMBOL:
      p.damage = Error{"gzip: invalid code"};
      break;
    case ISAL_INVALID_LOOKBACK:
      p.damage = Error{"gzip: invalid distance too far back"};
      break;
    default:
      p.damage = Error{"gzip: invalid compressed data"};
      break;
  }
  return p;
}

uint32_t IsalInflater::crc32(uint32_t crc, std::span<const unsigned char> bytes) const {
  while (!bytes.empty()) {
    const auto n = std::min<size_t>(bytes.size(), UINT32_MAX);
    crc = crc32_gzip_refl(crc, bytes.data(), n);
    bytes = bytes.subspan(n);
  }
  return crc;
}

}  // namespace

std::unique_ptr<Inflater> make_isal_inflater() { return std::make_unique<IsalInflater>(); }

}  // namespace fenu
