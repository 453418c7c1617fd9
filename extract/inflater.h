// Raw deflate (RFC 1951), one stream at a time: zlib's inflater, or
// ISA-L's where the build links it (extract/isal.cmake). The gzip framing
// around it (header, CRC-32, length, what follows a member) is the
// reader's own (gzip_reader.cc), the same whichever inflates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "error.h"

namespace fenu {

class Inflater {
 public:
  virtual ~Inflater() = default;

  // Starts a new stream: a gzip member's data. Nothing works before it.
  virtual Result<> reset() = 0;

  struct Progress {
    size_t read = 0;     // bytes of `in` consumed: at the stream's end, only its own
    size_t written = 0;  // bytes of `out` filled
    bool ended = false;  // the stream's last block is done
    // The data's damage, met after the bytes written ("invalid block
    // type"): the stream goes no further.
    std::optional<Error> damage;
    // At the stream's end, bytes read past it (counted in `read`, here or
    // in an earlier call): what follows the stream starts with them.
    std::array<unsigned char, 8> past{};
    size_t past_size = 0;
  };
  // Inflates what it can of `in` into `out`.
  virtual Progress inflate(std::span<const unsigned char> in, std::span<unsigned char> out) = 0;

  // The CRC-32 of the stream's output so far, as gzip's trailer holds it.
  virtual uint32_t crc() const = 0;
  // The CRC-32 of `bytes` continued from `crc` (0 to begin), by the same
  // library: for a header's own check.
  virtual uint32_t crc32(uint32_t crc, std::span<const unsigned char> bytes) const = 0;
};

// Each library's; ISA-L's only where the build links it (FENU_INFLATER_ISAL).
std::unique_ptr<Inflater> make_zlib_inflater();
std::unique_ptr<Inflater> make_isal_inflater();

// The build's.
inline std::unique_ptr<Inflater> make_inflater() {
#if FENU_INFLATER_ISAL
  return make_isal_inflater();
#else
  return make_zlib_inflater();
#endif
}

}  // namespace fenu
