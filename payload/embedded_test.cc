/*
 * Checks the file set built into the executable in two forms: the archive as bytes read through
 * its streams, and the tree that extract() writes from it. FENU_PAYLOAD_PATH names the packed file
 * to compare with, and FENU_SOURCE_DIR leads to the source tree. Each test opens its own stream or
 * makes its own directory, so none depends on another having run.
 */
#include "payload/embedded.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "extract/extract.h"
#include "testutil/testutil.h"

namespace fenu::payload {
namespace {

// Reads until a read returns 0, so short reads along the way do no harm. `chunk` must be above 0,
// or the empty buffer ends the loop at once.
std::string read_all(files::Stream& stream, size_t chunk) {
  std::string out;
  std::vector<unsigned char> buffer(chunk);
  for (size_t n; (n = stream.read(buffer)) > 0;) out.append(buffer.begin(), buffer.begin() + n);
  return out;
}

TEST(Embedded, PayloadIsThePackedArchiveByteForByte) {
  const std::string packed = testing::read_file(FENU_PAYLOAD_PATH);
  for (size_t chunk : {1000, 65536}) {
    auto stream = embedded().open("payload.tar.gz");
    ASSERT_TRUE(stream) << stream.error().message;
    EXPECT_EQ(read_all(*stream, chunk), packed);
    EXPECT_EQ(stream->read(std::span<unsigned char>()), 0u);
    stream->close();
  }
}

// The tree the build packed, written whole from the executable's own set:
// directories 0755, files 0664 and the script 0775, no pax_global_header.
TEST(Embedded, TreeIsWrittenWhole) {
  const testing::TempDir sandbox;
  const std::string dest = sandbox / "dest";
  // The umask belongs to the whole process and would take bits from the modes checked below: under
  // 022, a file created as 0664 gets 0644.
  const mode_t old_umask = umask(0);
  ASSERT_TRUE(extract(embedded(), dest));
  umask(old_umask);
  const std::string tree = FENU_SOURCE_DIR "/stand-in-tree";
  const std::vector<std::string> names = testing::list_tree(tree);
  EXPECT_EQ(testing::list_tree(dest), names);
  for (const std::string& name : names) {
    const std::string path = dest + "/" + name;
    if (name.ends_with("/")) {
      EXPECT_EQ(testing::permissions(path), 0755) << name;
      continue;
    }
    // Compared inside EXPECT_TRUE, so that a mismatch prints the name and not both files'
    // contents.
    EXPECT_TRUE(testing::read_file(path) == testing::read_file(tree + "/" + name)) << name;
    EXPECT_EQ(testing::permissions(path), name == "build.sh" ? 0775 : 0664) << name;
  }
  EXPECT_FALSE(testing::exists(dest + "/pax_global_header"));
}

TEST(Embedded, UnknownNameIsNotFound) {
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
  // A gzip file is longer than 10 bytes, so the 0 after close() comes from closing, not from
  // reaching the end.
  EXPECT_EQ(stream->read(buffer), 10u);
  stream->close();
  EXPECT_EQ(stream->read(buffer), 0u);
}

}  // namespace
}  // namespace fenu::payload
