// What the signature check asks of cryptography, done by OpenSSL's library
// (libcrypto), a library of the build machine's tools only: digests,
// certificates, a signature verified with a certificate's key, a chain
// verified against given roots. Nothing of OpenSSL shows here.
#pragma once

#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct x509_st;

namespace fenu::release {

using Bytes = std::span<const unsigned char>;

// A digest the check takes (SHA-256, SHA-384, SHA-512), named by its object
// identifier in what it reads.
struct DigestAlgorithm {
  std::string_view name;  // "SHA-256"
  std::string_view oid;
  size_t size;
};
// The digest of that identifier, or nothing for one the check does not take.
const DigestAlgorithm* digest_algorithm(std::string_view oid);
// SHA-1, which the check takes only where a time stamp names its signer's
// certificate by its hash (RFC 2634's ESSCertID).
const DigestAlgorithm& sha1();
// The digest of the pieces, one after the other.
std::string digest(const DigestAlgorithm& algorithm, std::initializer_list<Bytes> pieces);
// Bytes as lowercase hexadecimal, for messages.
std::string hex(Bytes bytes);
inline Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The kind of key a signature algorithm takes.
enum class KeyKind { kRsa, kEc };

class Certificate {
 public:
  // `der` is one certificate, every byte of it; `what` names it in errors.
  static Result<Certificate> parse(Bytes der, std::string_view what);

  Bytes der() const { return bytes_of(der_); }
  // Its subject, on one line, for messages.
  std::string subject() const;
  // Whether it issued `other`: its subject is the other's issuer and its
  // key verifies the other's signature.
  bool issued(const Certificate& other) const;
  // Whether its issuer's name is its own subject's; whether its own key
  // verifies its signature.
  bool self_issued() const;
  bool self_signed() const;
  // Whether its key is of `kind` and verifies `signature` over `data`,
  // digested with `algorithm`.
  bool verifies(Bytes data, const DigestAlgorithm& algorithm, KeyKind kind, Bytes signature) const;
  // Its subject key identifier, empty if it has none.
  std::string key_identifier() const;

 private:
  friend Result<> verify_timestamp_chain(const Certificate&, const std::vector<Certificate>&,
                                         const std::vector<Certificate>&, std::time_t,
                                         std::string_view);

  std::shared_ptr<x509_st> x509_;
  std::string der_;
};

// The certificates of a PEM file's text, each as DER, in the file's order;
// an error where there is none, or something that is not one.
Result<std::vector<std::string>> pem_certificates(std::string_view text, std::string_view what);

// That `leaf` chains, through `untrusted`, to one of `roots`, at the time
// `at`, for time stamping; `roots_name` names the roots in the error.
Result<> verify_timestamp_chain(const Certificate& leaf, const std::vector<Certificate>& untrusted,
                                const std::vector<Certificate>& roots, std::time_t at,
                                std::string_view roots_name);

}  // namespace fenu::release
