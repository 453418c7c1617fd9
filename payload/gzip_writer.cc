/*
 * Frames a raw deflate stream as gzip: the header goes out ahead of the first output, compressed
 * data passes through a fixed buffer to the sink below, and finish() adds the trailer. Call
 * finish() once after the last write; the destructor only frees zlib's state. A failed start is
 * remembered and reported by the first write or finish.
 */
#include "payload/gzip_writer.h"

namespace fenu::payload {

GzipSink::GzipSink(ByteSink& out, int level) : out_(out) {
  // A raw deflate stream (negative window bits) with the largest window and memory level.
  started_ = deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) == Z_OK;
  crc_ = crc32(0, nullptr, 0);
}

GzipSink::~GzipSink() {
  if (started_) deflateEnd(&stream_);
}

Result<> GzipSink::deflate_input(int flush) {
  if (!started_) return fail("gzip: cannot start the deflate stream");
  if (!header_written_) {
    static constexpr unsigned char header[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    if (auto r = out_.write(header); !r) return r;
    header_written_ = true;
  }
  int status;
  // A full buffer may mean that more output is waiting, so deflate runs again until it leaves
  // room. By then it has taken all the input, and the caller's bytes need not outlive the call.
  // Finishing also waits for Z_STREAM_END.
  do {
    stream_.next_out = buffer_.data();
    stream_.avail_out = static_cast<uInt>(buffer_.size());
    status = deflate(&stream_, flush);
    if (status == Z_STREAM_ERROR) return fail("gzip: deflate failed");
    if (auto r = out_.write(std::span(buffer_).first(buffer_.size() - stream_.avail_out)); !r)
      return r;
  } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  return {};
}

Result<> GzipSink::write(std::span<const unsigned char> bytes) {
  // Checksum and length cover the bytes before compression, as the gzip trailer requires.
  crc_ = crc32_z(crc_, bytes.data(), bytes.size());
  length_ += bytes.size();
  stream_.next_in = const_cast<unsigned char*>(bytes.data());
  stream_.avail_in = static_cast<uInt>(bytes.size());
  return deflate_input(Z_NO_FLUSH);
}

Result<> GzipSink::finish() {
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  if (auto r = deflate_input(Z_FINISH); !r) return r;
  unsigned char trailer[8];
  // Both numbers go lowest byte first: a length of 1,000 (0x3e8) becomes e8 03 00 00. Only the low
  // 32 bits of the length are kept.
  for (int i = 0; i < 4; i++) {
    trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
    trailer[4 + i] = static_cast<unsigned char>(length_ >> (8 * i));
  }
  return out_.write(trailer);
}

}  // namespace fenu::payload
