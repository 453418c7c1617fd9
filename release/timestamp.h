// An RFC 3161 time-stamp token, as an Authenticode signature carries one
// of itself: read whole and strictly, its TSTInfo too; its message imprint
// the digest of the signature it stamps; one signer, whose certificate the
// token carries and names by hash, whose signature verifies, and whose
// chain is all the token's other certificates hold; verified against the
// given roots, at the time it stamped, where there are any.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "release/crypto.h"
#include "release/der.h"

namespace fenu::release {

struct TimestampRoots {
  std::vector<Certificate> certificates;  // none: the chain is not verified
  std::string name;                       // what messages call them
};

// That `token` (a ContentInfo) stamps `signature`, the bytes of the
// signature it is an unsigned attribute of.
Result<> check_timestamp(const DerElement& token, Bytes signature, const TimestampRoots& roots);

}  // namespace fenu::release
