// What a signed Windows executable must be to be the unsigned build plus
// one Authenticode signature, checked byte for byte rather than after
// taking the signature off (which would hide whatever else came with it),
// and to the standard a verifier holds a signature to: the release checks
// it after signing, and again as a receiver would.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "release/timestamp.h"

namespace fenu::release {

struct SignedExpectations {
  // The certificates the build signs with, each as DER: the publisher's
  // first, then its chain, as the PEM file the signer is given holds them.
  std::vector<std::string> certificates;
  // Whether the signature must carry one RFC 3161 time stamp (and nothing
  // else unsigned); without, it must carry nothing unsigned at all.
  bool timestamp = false;
  // What the time stamp's signer must chain to, where given.
  TimestampRoots timestamp_roots;
};

// Where a PE file keeps its checksum and its certificate table's directory
// entry, and what that entry says.
struct PeLayout {
  size_t checksum_at;
  size_t table_entry_at;  // 8 bytes: the table's file offset, then its size
  uint32_t table_offset;
  uint32_t table_size;
};
// `what` names the file in the error.
Result<PeLayout> pe_layout(std::span<const unsigned char> file, std::string_view what);
// The checksum Windows computes for a PE file, the field at `checksum_at`
// left out.
uint32_t pe_checksum(std::span<const unsigned char> file, size_t checksum_at);

// Checks `signed_file` against `unsigned_file`: the same bytes but for the
// PE checksum and the certificate table's directory entry, then zero
// padding to an 8-byte boundary and the certificate table, which ends the
// file; a PE checksum that is the signed file's true checksum; a table of
// one entry, a PKCS#7 signature (revision 2, type 2) and its padding,
// nothing more. The signature, read whole and strictly: of the unsigned
// file's Authenticode digest; carrying exactly the expected certificates;
// one signer, the publisher's certificate, whose signature verifies with
// its key; no unsigned attribute but the time stamp expected, which must
// stamp that signature (timestamp.h). The first fault found is the error.
Result<> check_signed(std::span<const unsigned char> unsigned_file,
                      std::span<const unsigned char> signed_file, const SignedExpectations& expect);

}  // namespace fenu::release
