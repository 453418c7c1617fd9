// fenu-check-signed: whether a signed Windows executable is the unsigned
// build plus one Authenticode signature by the certificates the build
// signs with (release/authenticode.h). Prints the fault found, and exits 1.
//
//   fenu-check-signed --certificates CERTS.pem [--timestamp] [--timestamp-ca CA.pem]
//                     UNSIGNED.exe SIGNED.exe
//
// CERTS.pem: the certificates the signer was given, the publisher's first.
// --timestamp: the signature must carry one RFC 3161 time stamp, of itself.
// --timestamp-ca: and its signer must chain to a certificate of CA.pem
// (the time-stamping service's, or its root) at the time it stamped.
#include <cstdio>
#include <string>
#include <string_view>

#include "payload/mapped_file.h"
#include "release/authenticode.h"

namespace {

constexpr char kUsage[] =
    "usage: fenu-check-signed --certificates CERTS.pem [--timestamp] [--timestamp-ca CA.pem] "
    "UNSIGNED.exe SIGNED.exe\n";

fenu::Result<std::vector<std::string>> certificates_of(const char* path) {
  auto text = fenu::payload::map_file(path);
  if (!text) return std::unexpected(text.error());
  return fenu::release::pem_certificates(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), path);
}

int refuse(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  fenu::release::SignedExpectations expect;
  const char* certificates = nullptr;
  const char* timestamp_ca = nullptr;
  int at = 1;
  for (; at < argc; at++) {
    const std::string_view option = argv[at];
    if (option == "--timestamp") {
      expect.timestamp = true;
    } else if ((option == "--certificates" || option == "--timestamp-ca") && at + 1 < argc) {
      (option == "--certificates" ? certificates : timestamp_ca) = argv[++at];
    } else {
      break;
    }
  }
  if (argc - at != 2 || certificates == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto given = certificates_of(certificates);
  if (!given) return refuse(given.error().message);
  expect.certificates = std::move(*given);
  if (timestamp_ca != nullptr) {
    expect.timestamp = true;
    auto roots = certificates_of(timestamp_ca);
    if (!roots) return refuse(roots.error().message);
    for (const std::string& der : *roots) {
      auto root = fenu::release::Certificate::parse(fenu::release::bytes_of(der), timestamp_ca);
      if (!root) return refuse(root.error().message);
      expect.timestamp_roots.certificates.push_back(std::move(*root));
    }
    expect.timestamp_roots.name = timestamp_ca;
  }
  auto unsigned_file = fenu::payload::map_file(argv[at]);
  if (!unsigned_file) return refuse(unsigned_file.error().message);
  auto signed_file = fenu::payload::map_file(argv[at + 1]);
  if (!signed_file) return refuse(signed_file.error().message);
  if (auto r = fenu::release::check_signed(*unsigned_file, *signed_file, expect); !r)
    return refuse(std::string(argv[at + 1]) + ": " + r.error().message);
  return 0;
}
