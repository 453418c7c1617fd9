// PKCS#7 (CMS) SignedData, as an Authenticode signature and an RFC 3161
// time stamp each are one: read whole and strictly, every field in its
// place and nothing after any of them, with exactly one signer and no
// revocation lists. What the content must be, and who must sign it, is the
// caller's (authenticode.cc, timestamp.cc).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "release/crypto.h"
#include "release/der.h"

namespace fenu::release {

namespace oid {
constexpr std::string_view kData = "1.2.840.113549.1.7.1";
constexpr std::string_view kSignedData = "1.2.840.113549.1.7.2";
constexpr std::string_view kContentType = "1.2.840.113549.1.9.3";
constexpr std::string_view kMessageDigest = "1.2.840.113549.1.9.4";
constexpr std::string_view kSigningTime = "1.2.840.113549.1.9.5";
}  // namespace oid

struct AlgorithmIdentifier {
  DerElement whole;
  std::string oid;
  bool null_parameters;  // a NULL follows the identifier (else nothing does)
};

struct Attribute {
  DerElement whole;
  std::string oid;
  std::vector<DerElement> values;  // at least one
};

struct SignerInfo {
  DerElement whole;
  uint32_t version;
  DerElement id;  // issuerAndSerialNumber (a SEQUENCE) or subjectKeyIdentifier ([0])
  AlgorithmIdentifier digest;
  std::optional<DerElement> signed_attributes_whole;  // [0]
  std::vector<Attribute> signed_attributes;
  AlgorithmIdentifier signature_algorithm;
  DerElement signature;  // the OCTET STRING; its contents are the signature's bytes
  std::optional<DerElement> unsigned_attributes_whole;  // [1]
  std::vector<Attribute> unsigned_attributes;
};

struct SignedData {
  uint32_t version;
  AlgorithmIdentifier digest;  // digestAlgorithms' one
  std::string content_type;
  DerElement content;                    // the one element in the content's [0]
  std::vector<DerElement> certificates;  // each a SEQUENCE
  SignerInfo signer;
};

// An AlgorithmIdentifier: an object identifier, then a NULL or nothing.
Result<AlgorithmIdentifier> read_algorithm(DerReader& reader, std::string_view what);

// `bytes`, at `offset` of the file, as exactly one ContentInfo of
// SignedData; `what` names it in errors ("the signature").
Result<SignedData> read_signed_data(Bytes bytes, size_t offset, std::string_view what);

// The attribute of that type, if there is one.
const Attribute* find_attribute(const std::vector<Attribute>& attributes, std::string_view oid);
// Its one value.
Result<DerElement> single_value(const Attribute& attribute, std::string_view what);

// That the signer's signed attributes say the content is of `content_type`
// and has the digest of `content` (messageDigest), by the signer's digest.
Result<> check_content_attributes(const SignerInfo& signer, std::string_view content_type,
                                  Bytes content, std::string_view what);

// Whether the signer names `certificate` as its own: by issuer and serial
// number, or by subject key identifier.
bool names_certificate(const SignerInfo& signer, const Certificate& certificate);

// That `certificate`'s key made the signer's signature over its signed
// attributes.
Result<> check_signature(const SignerInfo& signer, const Certificate& certificate,
                         std::string_view what);

// The digest an algorithm identifier names, which must be one the check
// takes.
Result<const DigestAlgorithm*> digest_of(const AlgorithmIdentifier& algorithm,
                                         std::string_view what);

}  // namespace fenu::release
