/*
 * Assembles tar bytes in memory and passes them through the project's own gzip and extraction
 * code. The member builders funnel into entry(), which writes header, content and padding, while
 * raw() and zero_blocks() append without a header. Nothing ends the archive by itself, so a test
 * that wants the closing zero blocks adds them last.
 */
#include "testutil/archives.h"

#include <stdexcept>

#include "extract/extract.h"
#include "extract/gzip_reader.h"
#include "payload/gzip_writer.h"

namespace fenu::testing {

// The size in the header comes from the fields and is not compared with the content, so a header
// can announce more or less than follows.
TarBuilder& TarBuilder::entry(const payload::UstarFields& fields, std::string_view content) {
  const payload::Block header = payload::encode_header(fields);
  bytes_.append(reinterpret_cast<const char*>(header.data()), header.size());
  bytes_.append(content);
  // The outer remainder matters for content that already fills its blocks: with tar's 512-byte
  // blocks, 6 bytes get 506 zeros and 512 get none, not another 512.
  bytes_.append((payload::kBlockSize - content.size() % payload::kBlockSize) % payload::kBlockSize,
                '\0');
  return *this;
}

TarBuilder& TarBuilder::file(std::string_view name, std::string_view content, uint32_t mode) {
  return entry({.name = std::string(name), .type = '0', .mode = mode, .size = content.size()},
               content);
}

TarBuilder& TarBuilder::dir(std::string_view name) {
  return entry({.name = std::string(name), .type = '5', .mode = 0775});
}

TarBuilder& TarBuilder::pax(std::string_view records) {
  return entry({.name = "PaxHeader", .type = 'x', .mode = 0644, .size = records.size()}, records);
}

TarBuilder& TarBuilder::long_name(std::string_view name) {
  std::string data(name);
  // The terminating NUL is part of the member's data and so is counted in its size.
  data.push_back('\0');
  return entry({.name = "././@LongLink", .type = 'L', .mode = 0644, .size = data.size()}, data);
}

TarBuilder& TarBuilder::raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

TarBuilder& TarBuilder::zero_blocks(int count) {
  bytes_.append(payload::kBlockSize * count, '\0');
  return *this;
}

std::string gzip(std::string_view data) {
  payload::StringSink sink;
  payload::GzipSink gz(sink);
  // finish() has to succeed before the sink is read, and is not tried after a failed write.
  if (!gz.write({reinterpret_cast<const unsigned char*>(data.data()), data.size()}) || !gz.finish())
    throw std::runtime_error("gzip failed");
  return sink.data;
}

std::expected<std::string, std::string> gunzip(std::string_view data) {
  files::Stream stream({reinterpret_cast<const unsigned char*>(data.data()), data.size()});
  GzipReader reader(stream);
  if (auto r = reader.start(); !r) return std::unexpected("start: " + r.error().message);
  std::string out;
  for (;;) {
    auto chunk = reader.peek();
    if (!chunk) return std::unexpected(chunk.error().message);
    if (chunk->empty()) return out;
    out.append(chunk->begin(), chunk->end());
    // Consumed only after the copy, and in full, so that the next peek() moves on; an empty chunk
    // is the end of the stream.
    reader.consume(chunk->size());
  }
}

Result<> extract_bytes(std::string_view payload, std::string_view destination) {
  const files::File files[] = {
      {"payload.tar.gz", {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()}}};
  return extract(files::FileSet(files), destination);
}

}  // namespace fenu::testing
