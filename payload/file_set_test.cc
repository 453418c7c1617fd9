/*
 * Checks that the embedded set hands out a Stream for its one name and refuses near misses, and
 * that the stream gives the packed bytes unchanged until it ends or is closed.
 */
#include "payload/file_set.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace fenu::payload {
namespace {

std::string read_all(Stream& stream, size_t chunk) {
  std::string out;
  std::vector<unsigned char> buffer(chunk);
  for (size_t n; (n = stream.read(buffer)) > 0;) out.append(buffer.begin(), buffer.begin() + n);
  return out;
}

TEST(Embedded, PayloadIsThePackedArchiveByteForByte) {
  const std::string packed = testing::read_file(FENU_PAYLOAD_PATH);
  // The size of the reads must not show in the result: 2,500 bytes read by 1,000 would come as
  // 1,000, 1,000 and 500, then 0.
  for (size_t chunk : {1000, 65536}) {
    auto stream = embedded().open("payload.tar.gz");
    ASSERT_TRUE(stream) << stream.error().message;
    EXPECT_EQ(read_all(*stream, chunk), packed);
    EXPECT_EQ(stream->read(std::span<unsigned char>()), 0u);
    stream->close();
  }
}

TEST(Embedded, UnknownNameIsNotFound) {
  // Lookup compares whole names byte by byte, so a prefix, another case or an added slash finds
  // nothing.
  for (const char* name :
       {"payload.tar", "Payload.tar.gz", "", "payload.tar.gz/", "/payload.tar.gz"}) {
    auto stream = embedded().open(name);
    ASSERT_FALSE(stream) << name;
    EXPECT_EQ(stream.error().message, "open " + std::string(name) + ": file does not exist");
  }
}

TEST(Embedded, CloseEndsTheStream) {
  auto stream = embedded().open("payload.tar.gz");
  ASSERT_TRUE(stream);
  unsigned char buffer[10];
  EXPECT_EQ(stream->read(buffer), 10u);
  stream->close();
  EXPECT_EQ(stream->read(buffer), 0u);
}

}  // namespace
}  // namespace fenu::payload
