// Compresses a byte stream into one gzip member with zlib's deflate.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>

#include "payload/byte_sink.h"

namespace fenu::payload {

// One gzip member whose ten header bytes are fixed: 1f 8b 08 00 00000000 00 03
// (deflate, no flags, no time, no extra flags, Unix). zlib's own gzip wrapper
// would set the extra-flags byte from the level, so the header and trailer are
// written here around a raw deflate stream.
class GzipSink : public ByteSink {
 public:
  explicit GzipSink(ByteSink& out, int level = Z_BEST_COMPRESSION);
  ~GzipSink() override;
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;

  Result<> write(std::span<const unsigned char> bytes) override;
  // Flushes the deflate stream and writes the CRC-32 and length trailer.
  Result<> finish();

 private:
  Result<> deflate_input(int flush);

  ByteSink& out_;
  z_stream stream_{};
  bool started_ = false;
  bool header_written_ = false;
  uLong crc_ = 0;
  uint64_t length_ = 0;
  std::array<unsigned char, 64 * 1024> buffer_{};
};

}  // namespace fenu::payload
