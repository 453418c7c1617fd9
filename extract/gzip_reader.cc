#include "extract/gzip_reader.h"

#include <string>

namespace fenu {

GzipReader::GzipReader(files::Stream& input)
    : input_(input), out_(std::make_unique_for_overwrite<unsigned char[]>(kOutputSize)) {}

GzipReader::~GzipReader() { close(); }

void GzipReader::close() {
  if (open_) inflateEnd(&zs_);
  open_ = false;
}

bool GzipReader::fill_input() {
  if (zs_.avail_in > 0) return true;
  if (input_done_) return false;
  const std::span<const unsigned char> bytes = input_.read_in_place(kInputStep);
  if (bytes.empty()) {
    input_done_ = true;
    return false;
  }
  zs_.next_in = const_cast<unsigned char*>(bytes.data());  // zlib only reads it
  zs_.avail_in = static_cast<uInt>(bytes.size());
  return true;
}

Result<> GzipReader::zlib_error(int status) const {
  if (status == Z_MEM_ERROR) return fail("gzip: out of memory");
  if (zs_.msg != nullptr) return fail(std::string("gzip: ") + zs_.msg);
  return fail("gzip: invalid compressed data");
}

Result<> GzipReader::start() {
  // 16 + 15 window bits: gzip members only, with the largest window.
  if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) return fail("gzip: out of memory");
  open_ = true;
  gz_header header{};
  if (inflateGetHeader(&zs_, &header) != Z_OK) return fail("gzip: cannot read the header");
  // Z_BLOCK stops right after the header, before any data is inflated.
  while (header.done == 0) {
    if (!fill_input()) return fail("gzip: unexpected end of data");
    zs_.next_out = out_.get();
    zs_.avail_out = kOutputSize;
    const int status = inflate(&zs_, Z_BLOCK);
    if (status != Z_OK && status != Z_BUF_ERROR) return zlib_error(status);
  }
  return {};
}

Result<> GzipReader::inflate_some() {
  if (member_done_) {
    // Another member may follow; anything else after a member is damage.
    if (!fill_input()) {
      ended_ = true;
      return {};
    }
    if (inflateReset(&zs_) != Z_OK) return fail("gzip: cannot start the next member");
    member_done_ = false;
  }
  const bool have_input = fill_input();
  zs_.next_out = out_.get();
  zs_.avail_out = kOutputSize;
  const int status = inflate(&zs_, Z_NO_FLUSH);
  out_pos_ = 0;
  out_end_ = kOutputSize - zs_.avail_out;
  Result<> result;
  if (status == Z_STREAM_END) {
    member_done_ = true;
  } else if (status != Z_OK && status != Z_BUF_ERROR) {
    result = zlib_error(status);
  } else if (out_end_ == 0 && !have_input) {
    result = fail("gzip: unexpected end of data");
  }
  if (!result && out_end_ > 0) {
    pending_error_ = result.error();
    return {};
  }
  return result;
}

Result<std::span<const unsigned char>> GzipReader::peek() {
  while (out_pos_ == out_end_ && !ended_) {
    if (pending_error_) return std::unexpected(*pending_error_);
    if (auto r = inflate_some(); !r) return std::unexpected(r.error());
  }
  return std::span<const unsigned char>(out_.get() + out_pos_, out_end_ - out_pos_);
}

void GzipReader::consume(size_t n) { out_pos_ += n; }

Result<> GzipReader::drain() {
  for (;;) {
    auto bytes = peek();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) return {};
    consume(bytes->size());
  }
}

}  // namespace fenu
