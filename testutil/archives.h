// Archives for the tests, built in memory member by member, malformed ones
// included; gzip both ways; and extraction from bytes in memory. Plain C++,
// so that the readers' tests run on every system the executable does.
#pragma once

#include <algorithm>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "extract/byte_source.h"
#include "payload/tar_writer.h"

namespace fenu::testing {

// Builds tar streams member by member, including malformed ones.
class TarBuilder {
 public:
  TarBuilder& file(std::string_view name, std::string_view content, uint32_t mode = 0644);
  TarBuilder& dir(std::string_view name);
  // Any header, with `content` after it padded to a whole block.
  TarBuilder& entry(const payload::UstarFields& fields, std::string_view content = {});
  TarBuilder& pax(std::string_view records);
  TarBuilder& long_name(std::string_view name);
  TarBuilder& raw(std::string_view bytes);
  TarBuilder& zero_blocks(int count = 2);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::string gzip(std::string_view data);
// The whole decompressed stream, or the error's message ("start: " before
// it when the header already failed).
std::expected<std::string, std::string> gunzip(std::string_view data);

// Extracts in-memory payload bytes into `destination` through the same path
// the executable takes.
Result<> extract_bytes(std::string_view payload, std::string_view destination);

// Bytes in memory handed out `chunk` at a time, so that headers and data
// straddle the pieces the way they straddle the decompressor's buffer.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string data, size_t chunk = 4096)
      : data_(std::move(data)), chunk_(chunk) {}
  Result<std::span<const unsigned char>> peek() override {
    const size_t n = std::min(chunk_, data_.size() - pos_);
    return std::span(reinterpret_cast<const unsigned char*>(data_.data()) + pos_, n);
  }
  void consume(size_t n) override { pos_ += n; }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

}  // namespace fenu::testing
