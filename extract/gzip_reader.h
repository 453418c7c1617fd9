// Decompresses gzip members (RFC 1952), read as one stream: the framing
// here (header, CRC-32 and length, what may follow a member), the deflate
// data by the build's inflater (extract/inflater.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "extract/byte_source.h"
#include "extract/inflater.h"
#include "files/file_set.h"

namespace fenu {

class GzipReader : public ByteSource {
 public:
  // With the build's inflater, or the one given.
  explicit GzipReader(files::Stream& input, std::unique_ptr<Inflater> inflater = make_inflater());
  ~GzipReader() override;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Reads and checks the first member's header. Nothing else works before it.
  Result<> start();
  // Inflates the next bytes into `out`, as many as fit or are there: 0 only
  // at the end of the stream, once every member's CRC-32 and length were
  // checked and nothing but whole members came. An error comes once the
  // bytes inflated before it were handed out.
  Result<size_t> read(std::span<unsigned char> out);

  // The same in place, through a buffer of the reader's own.
  Result<std::span<const unsigned char>> peek() override;
  void consume(size_t n) override;
  // Lets go of the inflater. Cannot fail.
  void close();

 private:
  enum class Phase { kHeader, kData, kTrailer, kEnded };

  bool next_input();
  bool next_bytes(std::span<unsigned char> out);
  Result<> take_header_field(size_t count, bool to_zero, uint32_t& crc);
  Result<> read_header();
  Result<> read_trailer();
  Result<size_t> inflate_some(std::span<unsigned char> out);

  // Compressed bytes are inflated where they lie, this many at a time.
  static constexpr size_t kInputStep = 64 * 1024;
  static constexpr size_t kOutputSize = 128 * 1024;

  files::Stream& input_;
  std::unique_ptr<Inflater> inflater_;
  Phase phase_ = Phase::kHeader;
  std::span<const unsigned char> in_;  // what is left of the last piece of input
  bool input_done_ = false;
  // Bytes an inflater read past a member's data, the trailer's: read before in_.
  std::array<unsigned char, 8> carried_{};
  size_t carried_at_ = 0, carried_size_ = 0;
  uint32_t length_ = 0;  // of the member's data, modulo 2^32, as its trailer holds it
  // An error met while inflating, reported once the bytes inflated before it are read.
  std::optional<Error> pending_error_;
  std::unique_ptr<unsigned char[]> out_;
  size_t out_pos_ = 0;
  size_t out_end_ = 0;
};

}  // namespace fenu
