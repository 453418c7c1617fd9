// Raw deflate streams (RFC 1951) written block by block with the Huffman
// codes a test gives, incomplete and over-subscribed ones included, which
// no compressor writes; and a gzip member around one, its CRC-32 right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fenu::testing {

class DeflateWriter {
 public:
  // One symbol of the code-length code, with its extra bits (16, 17, 18).
  struct Op {
    unsigned symbol, extra = 0;
  };

  DeflateWriter& bits(uint32_t value, unsigned count);
  DeflateWriter& stored(std::string_view data, bool last = false);
  // A block header with the fixed codes; its symbols follow.
  DeflateWriter& fixed(bool last = false);
  // A dynamic block's header, the code lengths given one by one.
  DeflateWriter& dynamic(const std::vector<uint8_t>& lit_lengths,
                         const std::vector<uint8_t>& dist_lengths, bool last = false);
  // The same with the code lengths as code-length symbols (repeats among
  // them), HLIT and HDIST as given: 16, 17 and 18 take 2 bits, 0 to 15 six.
  DeflateWriter& dynamic_ops(unsigned lit_codes, unsigned dist_codes, const std::vector<Op>& ops,
                             bool last = false);
  // Symbols of the block begun last, in its codes.
  DeflateWriter& literals(std::string_view text);
  DeflateWriter& match(unsigned length, unsigned distance);
  DeflateWriter& end_of_block();
  // The stream, its last byte filled with zero bits.
  std::string bytes() const;

 private:
  void code(unsigned symbol, const std::vector<uint8_t>& lengths,
            const std::vector<uint32_t>& codes);

  std::string out_;
  uint64_t pending_ = 0;
  unsigned pending_bits_ = 0;
  std::vector<uint8_t> lit_lengths_, dist_lengths_;
  std::vector<uint32_t> lit_codes_, dist_codes_;
};

// A gzip member (no name, no flags) around raw deflate data, with the
// CRC-32 and length of `text`, what the data is meant to inflate to.
std::string gzip_member(std::string_view deflate, std::string_view text);

}  // namespace fenu::testing
