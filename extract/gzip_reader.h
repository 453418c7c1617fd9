// Decompresses gzip members with zlib's inflate, read as one stream.
#pragma once

#include <zlib.h>

#include <memory>
#include <optional>

#include "extract/byte_source.h"
#include "files/file_set.h"

namespace fenu {

class GzipReader : public ByteSource {
 public:
  explicit GzipReader(files::Stream& input);
  ~GzipReader() override;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Reads and checks the first member's header. Nothing else works before it.
  Result<> start();
  Result<std::span<const unsigned char>> peek() override;
  void consume(size_t n) override;
  // Reads to the end of the stream, so that every member's CRC-32 and length
  // are checked and nothing but whole members follows.
  Result<> drain();
  // Releases zlib's state. Cannot fail.
  void close();

 private:
  bool fill_input();
  Result<> inflate_some();
  Result<> zlib_error(int status) const;

  // Compressed bytes are inflated where they lie, this many at a time.
  static constexpr size_t kInputStep = 64 * 1024;
  static constexpr size_t kOutputSize = 128 * 1024;

  files::Stream& input_;
  z_stream zs_{};
  bool open_ = false;
  bool input_done_ = false;
  bool member_done_ = false;
  bool ended_ = false;
  std::unique_ptr<unsigned char[]> out_;
  size_t out_pos_ = 0;
  size_t out_end_ = 0;
  // An error met while inflating, reported once the bytes inflated before it are read.
  std::optional<Error> pending_error_;
};

}  // namespace fenu
