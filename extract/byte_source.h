// A stream of bytes read in place: the tar reader's view of the decompressor.
#pragma once

#include <span>

#include "error.h"

namespace fenu {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next bytes, not yet consumed; empty only at the end of the stream.
  // They stay valid until the next call to peek().
  virtual Result<std::span<const unsigned char>> peek() = 0;
  // Marks the first `n` bytes of the last peek() as read.
  virtual void consume(size_t n) = 0;
};

// Bytes already in memory, read in place: a whole tar the build's tools
// hold (git archive's, a package's data.tar).
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const unsigned char> bytes) : rest_(bytes) {}
  Result<std::span<const unsigned char>> peek() override { return rest_; }
  void consume(size_t n) override { rest_ = rest_.subspan(n); }

 private:
  std::span<const unsigned char> rest_;
};

}  // namespace fenu
