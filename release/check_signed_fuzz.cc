// libFuzzer target: the signature check over arbitrary signed files, seeded
// with real ones (release/fuzz/check_signed/: a small executable signed by
// osslsigncode, with and without a time stamp, as release/signed_samples.sh
// makes them), against the unsigned file and certificates they were made
// from (release/fuzz/). Each input is checked as it is, and again with its
// PE checksum made right, so that changes inside the signature reach its
// reader rather than stop at the checksum; with and without a time stamp
// expected, its service's certificate as the root. Whatever the input, the
// check reads nothing past it (the sanitizers see that), and a refusal is
// one line naming no count that wrapped below zero.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "release/authenticode.h"
#include "testutil/testutil.h"

namespace {

using fenu::release::Bytes;

std::string g_unsigned;
fenu::release::SignedExpectations g_plain, g_stamped;

void require(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> certificates(const std::string& path) {
  auto certificates = fenu::release::pem_certificates(fenu::testing::read_file(path), path);
  require(certificates.has_value());
  return *certificates;
}

void check(Bytes file, const fenu::release::SignedExpectations& expect) {
  auto r = fenu::release::check_signed(fenu::release::bytes_of(g_unsigned), file, expect);
  if (r) return;
  const std::string& message = r.error().message;
  require(!message.empty());
  require(message.find('\n') == std::string::npos);
  require(message.find("18446744073709") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = FENU_SOURCE_DIR "/release/fuzz/";
  g_unsigned = fenu::testing::read_file(dir + "unsigned.exe");
  g_plain.certificates = certificates(dir + "publisher.pem");
  g_stamped = g_plain;
  g_stamped.timestamp = true;
  for (const std::string& der : certificates(dir + "tsa.pem")) {
    auto root = fenu::release::Certificate::parse(fenu::release::bytes_of(der), "tsa.pem");
    require(root.has_value());
    g_stamped.timestamp_roots.certificates.push_back(*root);
  }
  g_stamped.timestamp_roots.name = "tsa.pem";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of its own size, so that a read past its end is one.
  const std::vector<unsigned char> input(data, data + size);
  for (const auto* expect : {&g_plain, &g_stamped}) check(input, *expect);
  auto layout = fenu::release::pe_layout(input, "the input");
  if (!layout) return 0;
  std::vector<unsigned char> fixed = input;
  const uint32_t checksum = fenu::release::pe_checksum(fixed, layout->checksum_at);
  for (int i = 0; i < 4; i++)
    fixed[layout->checksum_at + i] = static_cast<unsigned char>(checksum >> (8 * i));
  for (const auto* expect : {&g_plain, &g_stamped}) check(fixed, *expect);
  return 0;
}
