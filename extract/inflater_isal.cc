// The inflater where ISA-L is linked (x86-64, aarch64: extract/isal.cmake):
// its raw inflate, which keeps the gzip CRC-32 of what it writes as it
// goes, and none of its own framing.
//
// ISA-L checks a block's Huffman codes less than zlib does: it decodes
// through incomplete ones (a distance code of two 2-bit codes), which
// zlib refuses ("invalid distances set"), so that a payload one executable
// extracts another would stop at. Each block's header is therefore read
// and judged here first, as zlib judges it (extract/deflate_header.h),
// wherever ISA-L is about to read one: at the start of a call, and where a
// coded block ends within one. The end of a coded block is seen through
// ISA-L's own routine for decoding one, which the link wraps
// (--wrap=decode_huffman_code_block_stateless, extract/CMakeLists.txt):
// ISA-L calls it once it has read a coded block's header, and it returns
// at the block's end. A stored block's end is found from its length.
#include <crc.h>
#include <igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "extract/deflate_header.h"
#include "extract/inflater.h"

extern "C" int __real_decode_huffman_code_block_stateless(inflate_state* state, uint8_t* start_out);
extern "C" int __wrap_decode_huffman_code_block_stateless(inflate_state* state, uint8_t* start_out);

namespace fenu {
namespace {

class IsalInflater final : public Inflater {
 public:
  Result<> reset() override;
  Progress inflate(std::span<const unsigned char> in, std::span<unsigned char> out) override;
  uint32_t crc() const override { return isal_.crc; }
  uint32_t crc32(uint32_t crc, std::span<const unsigned char> bytes) const override;

  // ISA-L's decoding of one coded block, or of what is left of it, with the
  // headers checked on either side.
  int decode_block(uint8_t* start_out);
  inflate_state* state() { return &isal_; }

 private:
  void took(std::span<const unsigned char> bytes);
  void check_headers(deflate::Bits bits, uint64_t at);
  // Where ISA-L is in the stream, in bits: what it took of its input, less
  // what it holds unread.
  uint64_t position() const;

  inflate_state isal_;
  // The next coded block's header, the one ISA-L reads next (past any
  // stored blocks), was read and found good.
  bool header_checked_ = false;
  bool in_block_ = false;                 // ISA-L is within a coded block
  std::optional<Error> damage_;           // what a header holds that zlib refuses
  uint64_t damage_at_ = 0;                // and where that header starts, in bits
  uint64_t taken_ = 0;                    // bytes ISA-L took of its input, before this call
  const unsigned char* given_ = nullptr;  // this call's input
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

// The inflater ISA-L is running in, for the wrapped routine: one at a
// time, as there is one thread.
IsalInflater* running = nullptr;

// From `bits` on: a block's header, and after a stored block's data the
// next block's, up to the next coded block's header, or the end of what
// ISA-L has been given so far (then they are read on the next call). A
// header zlib refuses is refused when ISA-L reaches it, once the blocks
// before it are out: by ISA-L itself, in zlib's words, or here.
void IsalInflater::check_headers(deflate::Bits bits, uint64_t at) {
  for (;;) {
    const uint64_t start = at + bits.position();
    auto header = deflate::read_header(bits);
    if (!header) {
      damage_ = header.error();
      damage_at_ = start;
      return;
    }
    if (!*header) return;
    if ((*header)->type != deflate::Header::Type::kStored) {
      header_checked_ = true;
      return;
    }
    if ((*header)->last || !bits.skip((*header)->stored_length)) return;
  }
}

int IsalInflater::decode_block(uint8_t* start_out) {
  inflate_state& s = isal_;
  if (!in_block_) {
    // ISA-L has just read a coded block's header, which was read here
    // first: it is decoded only if found good. (Every header is read here
    // before ISA-L reads it; one that was not is not decoded either.)
    if (!header_checked_) {
      if (!damage_) damage_ = Error{"gzip: invalid compressed data"};
      return ISAL_INVALID_BLOCK;
    }
    header_checked_ = false;
    in_block_ = true;
  }
  const int status = __real_decode_huffman_code_block_stateless(&s, start_out);
  if (status < 0 || s.block_state == ISAL_BLOCK_CODED) return status;
  in_block_ = false;
  if (s.block_state == ISAL_BLOCK_NEW_HDR) {
    // The block ended: the next header starts with the bits ISA-L holds.
    check_headers(
        {s.read_in, static_cast<unsigned>(std::max(s.read_in_length, 0)), {s.next_in, s.avail_in}},
        position());
  }
  return status;
}

uint64_t IsalInflater::position() const {
  const inflate_state& s = isal_;
  // Within a call, ISA-L's next_in says what it took; between calls, taken_.
  const uint64_t taken = given_ ? taken_ + static_cast<uint64_t>(s.next_in - given_) : taken_;
  const uint64_t kept =
      s.block_state == ISAL_BLOCK_HDR ? 8 * static_cast<uint64_t>(s.tmp_in_size) : 0;
  return 8 * taken - static_cast<uint64_t>(std::max(s.read_in_length, 0)) - kept;
}

Result<> IsalInflater::reset() {
  isal_inflate_init(&isal_);
  recent_size_ = 0;
  header_checked_ = in_block_ = false;
  damage_.reset();
  taken_ = 0;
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
  Progress p;
  // A header ISA-L reads next, at the start of this call: after the bits it
  // holds (and, within one, the bytes of it kept from the last call), or
  // after what is left of a stored block that is not the last.
  const auto held = static_cast<unsigned>(std::max(s.read_in_length, 0));
  const std::span<const unsigned char> given(s.next_in, s.avail_in);
  if (!header_checked_ && !damage_) {
    if (s.block_state == ISAL_BLOCK_NEW_HDR) {
      check_headers({s.read_in, held, given}, position());
    } else if (s.block_state == ISAL_BLOCK_HDR) {
      check_headers({s.read_in, held, {s.tmp_in_buffer, static_cast<size_t>(s.tmp_in_size)}, given},
                    position());
    } else if (s.block_state == ISAL_BLOCK_TYPE0 && !s.bfinal) {
      deflate::Bits bits(s.read_in, held, given);
      if (bits.skip(static_cast<uint32_t>(s.type0_block_len))) check_headers(bits, position());
    }
  }
  // With a bad header ahead, ISA-L is given the input up to it and no
  // further: it decodes the blocks before it and stops there, wanting
  // more, as it may before it would refuse what zlib refuses at once.
  uint32_t hidden = 0;
  if (damage_) {
    const uint64_t upto = (damage_at_ + 7) / 8;
    const uint64_t room = upto > taken_ ? upto - taken_ : 0;
    if (room < s.avail_in) {
      hidden = s.avail_in - static_cast<uint32_t>(room);
      s.avail_in = static_cast<uint32_t>(room);
    }
  }
  running = this;
  given_ = in.data();
  const int status = isal_inflate(&s);
  given_ = nullptr;
  running = nullptr;
  s.avail_in += hidden;
  // On damaged data ISA-L can count bytes past the input's end as taken
  // (its read-ahead), leaving avail_in wrapped: it took at most what it
  // was given.
  p.read = s.avail_in <= in_before ? in_before - s.avail_in : in_before;
  p.written = s.avail_out <= out_before ? out_before - s.avail_out : out_before;
  p.ended = s.block_state == ISAL_BLOCK_FINISH;
  took(in.first(p.read));
  taken_ += p.read;
  // At the bad header, the blocks before it all handed out: refused there.
  if (damage_ && status >= 0 && position() == damage_at_ &&
      (s.block_state == ISAL_BLOCK_NEW_HDR || s.block_state == ISAL_BLOCK_HDR) &&
      s.tmp_out_processed == s.tmp_out_valid)
    p.damage = damage_;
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
      p.damage = damage_ ? *damage_ : Error{"gzip: invalid block"};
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

int __wrap_decode_huffman_code_block_stateless(inflate_state* state, uint8_t* start_out) {
  if (fenu::running == nullptr || fenu::running->state() != state)
    return __real_decode_huffman_code_block_stateless(state, start_out);
  return fenu::running->decode_block(start_out);
}
