// What a signed Windows executable must be to be the unsigned build plus
// one Authenticode signature, checked byte for byte rather than after
// taking the signature off (which would hide whatever else came with it):
// the release checks it after signing, and again as a receiver would.
#pragma once

#include <span>

#include "error.h"

namespace fenu::release {

struct SignedExpectations {
  // Whether the signature must carry one RFC 3161 time stamp (and nothing
  // else unsigned); without, it must carry nothing unsigned at all.
  bool timestamp = false;
};

// Checks `signed_file` against `unsigned_file`: the same bytes but for the
// PE checksum and the certificate table's directory entry, then zero
// padding to an 8-byte boundary and the certificate table, which ends the
// file; a PE checksum that is the signed file's true checksum; a table of
// one entry, a PKCS#7 signature (revision 2, type 2) and its padding,
// nothing more; one signer; no nested signature or other unsigned
// attribute; and a time stamp, where there is one, whose message imprint
// is the digest of the signature it stamps. The first fault found is the
// error.
Result<> check_signed(std::span<const unsigned char> unsigned_file,
                      std::span<const unsigned char> signed_file, const SignedExpectations& expect);

}  // namespace fenu::release
