/*
 * Checks the .dsc reader from text to disk. parse_dsc is given two archive files from the
 * fixtures, then small texts mostly put together by dsc() from kSha256 and kFiles, so that a case
 * can change one part and leave the rest readable. Accepted texts are compared by name, size and
 * digest, refused ones by a fragment of the error. The last test builds Dsc values by hand and
 * sets check_dsc_files on files written to a temporary directory, so it does not depend on the
 * parser.
 */
#include "decide/dsc.h"

#include <gtest/gtest.h>

#include <string>

#include "decide/read.h"
#include "decide/testdata.h"
#include "testutil/testutil.h"

namespace fenu::decide {
namespace {

using fenu::testing::TempDir;
using fenu::testing::write_file;

std::string debian_dsc(const std::string& name) { return fixtures::fixture("dsc/" + name); }

// Real .dsc files, as Debian's archive serves them, clear-signed by their
// uploaders: one of upstream's tarball and Debian's, one native.
TEST(Dsc, ReadsDebiansOwn) {
  auto zlib = parse_dsc(debian_dsc("zlib_1.2.13.dfsg-1.dsc"));
  ASSERT_TRUE(zlib) << zlib.error().message;
  EXPECT_EQ(zlib->source, "zlib");
  // The epoch "1:" stays in the version, though the file names below carry the version without it.
  EXPECT_EQ(zlib->version, "1:1.2.13.dfsg-1");
  // An ASSERT, because the indexing that follows would run past the end of a shorter list.
  ASSERT_EQ(zlib->files.size(), 2u);
  EXPECT_EQ(zlib->files[0].name, "zlib_1.2.13.dfsg.orig.tar.bz2");
  EXPECT_EQ(zlib->files[0].size, 1239825u);
  EXPECT_EQ(zlib->files[0].sha256,
            "71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1");
  EXPECT_EQ(zlib->files[1].name, "zlib_1.2.13.dfsg-1.debian.tar.xz");
  EXPECT_EQ(zlib->files[1].size, 15700u);

  // A native package has one tarball and no Debian part beside it, and here a version without a
  // revision, so a single file must be accepted.
  auto native = parse_dsc(debian_dsc("cross-toolchain-base_66.dsc"));
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_EQ(native->source, "cross-toolchain-base");
  EXPECT_EQ(native->version, "66");
  ASSERT_EQ(native->files.size(), 1u);
  EXPECT_EQ(native->files[0].name, "cross-toolchain-base_66.tar.xz");
  EXPECT_EQ(native->files[0].sha256,
            "b9f62c8f100c338729bc2e167666c9d74fbca97825b37b488f4254ddde43a05e");
}

// Two digests of the right length that differ, so that a digest attached to the wrong file shows
// up in the comparison.
constexpr std::string_view kDigestA =
    "1111111111111111111111111111111111111111111111111111111111111111";
constexpr std::string_view kDigestB =
    "2222222222222222222222222222222222222222222222222222222222222222";

// A small .dsc, its fields as given.
std::string dsc(std::string_view sha256, std::string_view files, std::string_view more = "") {
  // `more` lands between Version and Checksums-Sha256, so it must be whole lines, each with its
  // newline. The two lists follow their field names on the next line, and their lines must start
  // with a space to count as continuations.
  return "Format: 3.0 (quilt)\nSource: demo\nVersion: 1.0-1\n" + std::string(more) +
         "Checksums-Sha256:\n" + std::string(sha256) + "Files:\n" + std::string(files);
}
// Names and sizes match those in kFiles, in the same order; a case that wants the two fields to
// disagree changes one of them.
const std::string kSha256 = " " + std::string(kDigestA) + " 10 demo_1.0.orig.tar.gz\n " +
                            std::string(kDigestB) + " 20 demo_1.0-1.debian.tar.xz\n";
// Both files share one 32-digit digest here. The digests that a read hands back are the SHA-256
// ones, so these need not tell the files apart.
const std::string kFiles =
    " 0123456789abcdef0123456789abcdef 10 demo_1.0.orig.tar.gz\n"
    " 0123456789abcdef0123456789abcdef 20 demo_1.0-1.debian.tar.xz\n";

// The variations here are in the wrapping and in fields beside the lists, so one set of
// expectations serves all four texts. The second file is the one checked in full: its size, 20,
// and kDigestB differ from the first file's.
TEST(Dsc, ReadsWhatItMayHold) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"unsigned", dsc(kSha256, kFiles)},
      {"field names in any case", dsc(kSha256, kFiles, "BINARY: demo\n")},
      {"a continued field", dsc(kSha256, kFiles, "Binary: demo,\n demo-dev\n")},
      {"signed", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + dsc(kSha256, kFiles) +
                     "\n-----BEGIN PGP SIGNATURE-----\n\nAAAA\n-----END PGP SIGNATURE-----\n"},
  };
  for (const Case& c : cases) {
    auto read = parse_dsc(c.text);
    // A failed ASSERT leaves the whole test, so later cases do not run; going on would dereference
    // a result that holds no value.
    ASSERT_TRUE(read) << c.name << ": " << read.error().message;
    EXPECT_EQ(read->source, "demo") << c.name;
    ASSERT_EQ(read->files.size(), 2u) << c.name;
    EXPECT_EQ(read->files[1].name, "demo_1.0-1.debian.tar.xz") << c.name;
    EXPECT_EQ(read->files[1].size, 20u) << c.name;
    EXPECT_EQ(read->files[1].sha256, kDigestB) << c.name;
  }
}

// `says` is a fragment of the expected message, which ties a refusal to its reason: a text refused
// for some other cause fails the case.
TEST(Dsc, RefusesWhatItMayNotHold) {
  const std::string digest(kDigestA);
  struct Case {
    std::string name;
    std::string text;
    std::string says;
  };
  // The bad names stand in both fields, so that a disagreement between the lists cannot be what
  // refuses them. The short digest and the size "ten" are the reverse: demo.tar.gz is not in
  // kFiles either, yet the message must speak of the line's own fault.
  const Case cases[] = {
      {"no Checksums-Sha256", "Source: demo\nVersion: 1\nFiles:\n" + kFiles, "Checksums-Sha256"},
      {"no Source", "Version: 1\nChecksums-Sha256:\n" + kSha256 + "Files:\n" + kFiles, "Source"},
      {"two Versions", dsc(kSha256, kFiles, "Version: 2\n"), "two Version fields"},
      {"a file one field lists and the other not",
       dsc(kSha256 + " " + digest + " 5 demo.extra\n", kFiles), "demo.extra"},
      {"two sizes for a file",
       dsc(" " + digest + " 11 demo_1.0.orig.tar.gz\n " + std::string(kDigestB) +
               " 20 demo_1.0-1.debian.tar.xz\n",
           kFiles),
       "two sizes"},
      {"a file listed twice", dsc(kSha256 + " " + digest + " 10 demo_1.0.orig.tar.gz\n", kFiles),
       "twice"},
      {"a name that climbs", dsc(" " + digest + " 10 ../demo\n", " 0123 10 ../demo\n"),
       "not a plain file name"},
      {"a name with a directory",
       dsc(" " + digest + " 10 sub/demo.tar.gz\n", " 0123 10 sub/demo.tar.gz\n"),
       "not a plain file name"},
      {"a name of dots", dsc(" " + digest + " 10 ..\n", " 0123 10 ..\n"), "not a plain file name"},
      {"a short digest", dsc(" 1234 10 demo.tar.gz\n", kFiles), "no digest"},
      {"a size that is no number", dsc(" " + digest + " ten demo.tar.gz\n", kFiles), "no size"},
      {"a field on its first line",
       "Source: demo\nVersion: 1\nChecksums-Sha256: " + digest + " 10 demo.tar.gz\nFiles:\n" +
           kFiles,
       "next line"},
      {"a continuation first", " demo\n" + dsc(kSha256, kFiles), "continuation"},
      {"two paragraphs", dsc(kSha256, kFiles) + "\nSource: other\n", "more than one paragraph"},
      {"a signed message without its signature",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + dsc(kSha256, kFiles),
       "no signature"},
  };
  for (const Case& c : cases) {
    auto read = parse_dsc(c.text);
    ASSERT_FALSE(read) << c.name;
    // Matching a fragment leaves the rest of the wording free to change.
    EXPECT_NE(read.error().message.find(c.says), std::string::npos)
        << c.name << ": " << read.error().message;
  }
}

// "1:1.2.13.dfsg-1" loses "1:" and keeps its revision "-1"; the "+" in glibc's version goes
// through unchanged.
TEST(Dsc, NamedAsDebianNamesIt) {
  EXPECT_EQ(dsc_name("zlib", "1:1.2.13.dfsg-1"), "zlib_1.2.13.dfsg-1.dsc");
  EXPECT_EQ(dsc_name("glibc", "2.36-9+deb12u15"), "glibc_2.36-9+deb12u15.dsc");
  EXPECT_EQ(dsc_name("cross-toolchain-base", "66"), "cross-toolchain-base_66.dsc");
}

// The files on disk against the .dsc: each fault is named, all of them.
TEST(Dsc, ChecksEveryFileItLists) {
  // Three files for four listed names: "short" has 2 bytes, "changed" has the right 3 bytes but
  // other content, and "gone" is not written.
  TempDir dir;
  write_file(dir / "whole", "abc");
  write_file(dir / "short", "ab");
  write_file(dir / "changed", "abd");
  // SHA-256 of "abc".
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Settles first that the helper and the known digest agree, so a failure further down points at
  // the check and not at the hashing.
  auto digest = sha256_of_file(dir / "whole");
  ASSERT_TRUE(digest) << digest.error().message;
  EXPECT_EQ(*digest, abc);

  Dsc good{"demo", "1", {{"whole", 3, abc}}};
  EXPECT_TRUE(check_dsc_files(good, dir.path()));
  // One entry for each way to differ, after one that is right. "changed" has to match in size, or
  // the size difference would hide whether digests are compared.
  Dsc bad{
      "demo", "1", {{"whole", 3, abc}, {"short", 3, abc}, {"changed", 3, abc}, {"gone", 3, abc}}};
  auto checked = check_dsc_files(bad, dir.path());
  ASSERT_FALSE(checked);
  const std::string& message = checked.error().message;
  EXPECT_NE(message.find("short is 2 bytes, not 3"), std::string::npos) << message;
  EXPECT_NE(message.find("changed's SHA-256 is "), std::string::npos) << message;
  EXPECT_NE(message.find("gone is missing"), std::string::npos) << message;
  // The file that matches must stay out of the message, which names the faulty ones.
  EXPECT_EQ(message.find("whole"), std::string::npos) << message;
}

}  // namespace
}  // namespace fenu::decide
