/*
 * Checks write_file under injected system call faults and under a body that fails by itself. One
 * generator, some_content, supplies both the bytes written through the real sink and, by way of a
 * StringSink, the bytes expected. After each run the directory listing shows whether a temporary
 * file was left behind.
 */
#include "payload/file_sink.h"

#include <gtest/gtest.h>

#include "testutil/fault.h"
#include "testutil/testutil.h"

namespace fenu::payload {
namespace {

using testing::TempDir;

// 100,000 bytes in pieces of 5,000, not periodic in them.
Result<> some_content(ByteSink& sink) {
  std::string piece;
  for (int i = 0; i < 20; i++) {
    piece.clear();
    // Numbers start at i * 1000, so the pieces differ and one lost, repeated or out of place
    // shows. Piece 10 starts "10000,10001,": 834 numbers of six bytes make 5,004, cut to 5,000
    // below.
    for (int j = 0; piece.size() < 5000; j++) piece += std::to_string(i * 1000 + j) + ",";
    piece.resize(5000);
    auto r = sink.write({reinterpret_cast<const unsigned char*>(piece.data()), piece.size()});
    if (!r) return r;
  }
  return {};
}

std::string expected_content() {
  StringSink sink;
  EXPECT_TRUE(some_content(sink));
  return sink.data;
}

// What the build reads, the payload and the tree's state, is whole or absent.
TEST(FileSink, WritesWholeOrNothing) {
  // Errors are given relative to the test's directory. Where write and close both fail, the
  // write's reason is expected, as it came first.
  const struct {
    testing::Fault fault;
    const char* error;  // nullptr: written whole
  } cases[] = {
      {testing::Fault::kNone, nullptr},
      {testing::Fault::kShortWrites, nullptr},
      {testing::Fault::kWriteIsInterrupted, nullptr},
      {testing::Fault::kCloseFails, "out.tmp: Input/output error"},
      {testing::Fault::kWriteAndCloseFail, "out.tmp: No space left on device"},
      {testing::Fault::kWriteReturnsZero, "out.tmp: No space left on device"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::write_file(dir / "out", "the previous payload\n");
    // A longer temporary file left by a run that was killed: none of it stays.
    testing::write_file(dir / "out.tmp", std::string(150000, 'x'));
    // Declared outside the block, so that `fault` is destroyed before the checks below read files
    // or call expected_content().
    Result<> r;
    {
      testing::InjectedFault fault(c.fault);
      r = write_file(dir / "out", some_content);
    }
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << static_cast<int>(c.fault) << ": " << r.error().message;
      EXPECT_TRUE(testing::read_file(dir / "out") == expected_content())
          << static_cast<int>(c.fault);
    } else {
      ASSERT_FALSE(r) << static_cast<int>(c.fault);
      EXPECT_EQ(r.error().message, (dir / c.error));
      EXPECT_EQ(testing::read_file(dir / "out"), "the previous payload\n");
    }
    // Holds for success and failure alike: the temporary file was either renamed or removed.
    EXPECT_EQ(testing::list_tree(dir.path()), std::vector<std::string>{"out"});
  }
}

TEST(FileSink, ABodyThatFailsLeavesNothing) {
  TempDir dir;
  auto r = write_file(dir / "out", [](ByteSink& sink) -> Result<> {
    // Four bytes reach the temporary file before the failure, so there is something to clean up.
    if (auto w = sink.write({reinterpret_cast<const unsigned char*>("half"), 4}); !w) return w;
    return fail("the tree changed");
  });
  ASSERT_FALSE(r);
  // The body's own error comes back unchanged, with no path put before it.
  EXPECT_EQ(r.error().message, "the tree changed");
  EXPECT_TRUE(testing::list_tree(dir.path()).empty());
}

}  // namespace
}  // namespace fenu::payload
