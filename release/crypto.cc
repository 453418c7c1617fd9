/*
 * Wraps OpenSSL's digests, X.509 parsing, signature checks and chain building so that callers deal
 * in strings, booleans and Result values. Certificate::parse pairs OpenSSL's object with a copy of
 * the DER it came from, and the other methods borrow names, keys and extensions from that object
 * without freeing them. OpenSSL records failures in a queue per thread, so code that expects a
 * failure, such as a signature that does not match, clears the queue afterwards. pem_certificates
 * also reads that queue, to tell the normal end of a file from a damaged one.
 */
#include "release/crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>

namespace fenu::release {
namespace {

// Makes an OpenSSL free function part of the unique_ptr's type, so the pointer carries no extra
// state and early returns release what was allocated.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
// Frees the stack's own array but not the certificates in it, which stay owned by their
// Certificate objects. It is a real function because a template argument needs one, and
// sk_X509_free may be a macro.
void free_stack(STACK_OF(X509) * stack) { sk_X509_free(stack); }
using Stack = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), free_stack>>;

// The size also selects the OpenSSL digest in md(), so each entry needs a size of its own and a
// new one needs a branch there.
constexpr std::array<DigestAlgorithm, 3> kDigests{{
    {"SHA-256", "2.16.840.1.101.3.4.2.1", 32},
    {"SHA-384", "2.16.840.1.101.3.4.2.2", 48},
    {"SHA-512", "2.16.840.1.101.3.4.2.3", 64},
}};

// Kept out of kDigests so that looking up its identifier with digest_algorithm yields nullptr;
// code that wants SHA-1 has to ask for it through sha1().
constexpr DigestAlgorithm kSha1{"SHA-1", "1.3.14.3.2.26", 20};

// Chooses by output size alone; 32, like any size not listed, falls through to SHA-256.
const EVP_MD* md(const DigestAlgorithm& algorithm) {
  if (algorithm.size == 20) return EVP_sha1();
  if (algorithm.size == 48) return EVP_sha384();
  if (algorithm.size == 64) return EVP_sha512();
  return EVP_sha256();
}

}  // namespace

// The pointer refers to the static table, so it stays valid for the whole run and must not be
// freed.
const DigestAlgorithm* digest_algorithm(std::string_view oid) {
  for (const DigestAlgorithm& algorithm : kDigests)
    if (algorithm.oid == oid) return &algorithm;
  return nullptr;
}

const DigestAlgorithm& sha1() { return kSha1; }

// Returns the raw bytes, not hexadecimal. Feeding the pieces in turn gives the same digest as
// hashing them joined, without building the joined copy. A failure in OpenSSL gives an empty
// string, which no successful digest can be.
std::string digest(const DigestAlgorithm& algorithm, std::initializer_list<Bytes> pieces) {
  DigestContext context(EVP_MD_CTX_new());
  // Sized for the largest digest OpenSSL can write, then cut to the length it reports: 32 bytes
  // for SHA-256.
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned size = 0;
  if (!context || EVP_DigestInit_ex(context.get(), md(algorithm), nullptr) != 1) return "";
  for (const Bytes piece : pieces)
    if (EVP_DigestUpdate(context.get(), piece.data(), piece.size()) != 1) return "";
  if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1)
    return "";
  out.resize(size);
  return out;
}

std::string hex(Bytes bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    // High half first: the byte 0xaf becomes "af".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

Result<Certificate> Certificate::parse(Bytes der, std::string_view what) {
  const unsigned char* p = der.data();
  // Moves p past what it parsed, which is how trailing bytes are noticed below.
  X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ERR_clear_error();
  if (x509 == nullptr) return fail(std::string(what) + " is not a certificate");
  Certificate certificate;
  // Ownership passes to the shared_ptr before the length check, so the error return there frees
  // the object too. Copies of a Certificate share this one object.
  certificate.x509_.reset(x509, X509_free);
  if (p != der.data() + der.size()) return fail(std::string(what) + " is more than a certificate");
  certificate.der_.assign(reinterpret_cast<const char*>(der.data()), der.size());
  return certificate;
}

std::string Certificate::subject() const {
  // A longer name is cut to 511 characters and a terminating NUL, so the text suits messages but
  // not comparisons.
  char text[512];
  X509_NAME_oneline(X509_get_subject_name(x509_.get()), text, sizeof text);
  return text;
}

bool Certificate::issued(const Certificate& other) const {
  // The first call compares names and the related extensions without touching the signature; the
  // second does the costlier key operation, and only if the first agreed.
  const bool issued = X509_check_issued(x509_.get(), other.x509_.get()) == X509_V_OK &&
                      X509_verify(other.x509_.get(), X509_get0_pubkey(x509_.get())) == 1;
  ERR_clear_error();
  return issued;
}

bool Certificate::self_issued() const {
  // Compares names only, which anyone can write into a certificate; self_signed() is the one that
  // checks a signature.
  return X509_NAME_cmp(X509_get_subject_name(x509_.get()), X509_get_issuer_name(x509_.get())) == 0;
}

bool Certificate::self_signed() const {
  // Looks at the key and signature alone, without comparing the subject with the issuer.
  const bool good = X509_verify(x509_.get(), X509_get0_pubkey(x509_.get())) == 1;
  ERR_clear_error();
  return good;
}

bool Certificate::verifies(Bytes data, const DigestAlgorithm& algorithm, KeyKind kind,
                           Bytes signature) const {
  EVP_PKEY* key = X509_get0_pubkey(x509_.get());
  if (key == nullptr) return false;
  const int type = EVP_PKEY_get_base_id(key);
  // An RSA key restricted to PSS has a different base id in OpenSSL, so it does not pass as kRsa.
  if (type != (kind == KeyKind::kRsa ? EVP_PKEY_RSA : EVP_PKEY_EC)) return false;
  DigestContext context(EVP_MD_CTX_new());
  const bool good =
      context && EVP_DigestVerifyInit(context.get(), nullptr, md(algorithm), nullptr, key) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(),
                       data.size()) == 1;
  ERR_clear_error();
  return good;
}

std::string Certificate::key_identifier() const {
  const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(x509_.get());
  ERR_clear_error();
  if (id == nullptr) return "";
  // The identifier belongs to the certificate, so its raw bytes are copied out; they may contain
  // zeros, hence the explicit length.
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                     static_cast<size_t>(ASN1_STRING_length(id)));
}

Result<std::vector<std::string>> pem_certificates(std::string_view text, std::string_view what) {
  Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  std::vector<std::string> certificates;
  // Errors left by earlier calls must go first, since the last entry in the queue decides below
  // how the loop ended.
  ERR_clear_error();
  while (X509* x509 = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer itself, which is why it is released with
    // OPENSSL_free after the copy.
    const int size = i2d_X509(x509, &der);
    X509_free(x509);
    if (size <= 0) break;
    certificates.emplace_back(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
  }
  // Read before clearing, or the reason would be lost. If two certificates were read and the third
  // is damaged, the message names certificate 3.
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  // The one way a PEM file ends well: no further "-----BEGIN".
  if (ERR_GET_LIB(error) != ERR_LIB_PEM || ERR_GET_REASON(error) != PEM_R_NO_START_LINE)
    return fail(std::string(what) + ": certificate " + std::to_string(certificates.size() + 1) +
                " cannot be read");
  if (certificates.empty()) return fail(std::string(what) + " holds no certificate");
  return certificates;
}

Result<> verify_timestamp_chain(const Certificate& leaf, const std::vector<Certificate>& untrusted,
                                const std::vector<Certificate>& roots, std::time_t at,
                                std::string_view roots_name) {
  // Declared before the context so that they are destroyed after it, as the context refers to both
  // without owning them.
  Store store(X509_STORE_new());
  Stack chain(sk_X509_new_null());
  StoreContext context(X509_STORE_CTX_new());
  if (!store || !chain || !context) return fail("out of memory verifying the time stamp's signer");
  for (const Certificate& root : roots) X509_STORE_add_cert(store.get(), root.x509_.get());
  // These only help to build a path; being in this list does not make a certificate a trust
  // anchor, as membership in the store does.
  for (const Certificate& certificate : untrusted)
    sk_X509_push(chain.get(), certificate.x509_.get());
  X509_STORE_CTX_init(context.get(), store.get(), leaf.x509_.get(), chain.get());
  // Validity periods are judged at the stamped time rather than now, so a signer that has since
  // expired can still verify.
  X509_STORE_CTX_set_time(context.get(), 0, at);
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN);
  const bool good = X509_verify_cert(context.get()) == 1;
  // This code lives in the context, not in the error queue, so clearing the queue does not affect
  // it.
  const int error = X509_STORE_CTX_get_error(context.get());
  ERR_clear_error();
  if (!good) {
    return fail("the time stamp's signer (" + leaf.subject() + ") does not verify against " +
                std::string(roots_name) +
                " at the time it stamped: " + X509_verify_cert_error_string(error));
  }
  return {};
}

}  // namespace fenu::release
