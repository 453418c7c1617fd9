/*
 * Reads PKCS#7 signed data with exactly one signer, and checks that signer against the content and
 * a certificate. Reading goes from the outside in: each level takes its fields in their fixed
 * order and then requires that nothing is left. The checks form a chain: check_content_attributes
 * ties the content to the signed attributes, and check_signature ties those attributes to a
 * certificate's key, so a signature speaks for the content only when both pass. The elements kept
 * are views into the bytes given, which must outlive the result.
 */
#include "release/signed_data.h"

#include <algorithm>

namespace fenu::release {
namespace {

// A SET OF Attribute ([0] or [1] IMPLICIT): each a type and a SET of one
// value or more, no type twice.
Result<std::vector<Attribute>> read_attributes(const DerElement& set, std::string_view what) {
  // The tag of the set is not looked at here: the caller has matched [0] or [1] already, and only
  // the contents are walked.
  std::vector<Attribute> attributes;
  DerReader reader(set);
  if (reader.empty())
    return fail(std::string(what) + " " + at_byte(set.offset) + ": an empty set of attributes");
  while (!reader.empty()) {
    const std::string name = std::string(what) + "' attribute";
    auto whole = reader.expect(der::kSequence, name);
    if (!whole) return error_of(whole);
    DerReader fields(*whole);
    auto type = read_oid(fields, name);
    if (!type) return error_of(type);
    // From here on errors can name the attribute by its type; before the type is read, only the
    // set it belongs to is known.
    const std::string named = std::string(what) + "' attribute " + *type;
    auto values = fields.expect(der::kSet, named);
    if (!values) return error_of(values);
    if (auto r = fields.end(named); !r) return error_of(r);
    // With duplicates refused, the first match find_attribute gives is the only one, so no later
    // check can be shown one value while another stands beside it.
    if (find_attribute(attributes, *type))
      return fail(std::string(what) + " hold " + *type + " twice, the second " +
                  at_byte(whole->offset));
    Attribute attribute{*whole, *type, {}};
    // Values are split into elements but not interpreted, as their form depends on the attribute's
    // type. An empty SET is refused, so each attribute returned has at least one value.
    DerReader value_reader(*values);
    if (value_reader.empty()) return fail(named + " " + at_byte(values->offset) + ": no value");
    while (!value_reader.empty()) {
      auto value = value_reader.next(named + "'s value");
      if (!value) return error_of(value);
      attribute.values.push_back(*value);
    }
    attributes.push_back(std::move(attribute));
  }
  return attributes;
}

// Takes the signer's fields in order. The two attribute sets may be absent: optional() then reads
// nothing, the next field is read from the same place, and the matching `_whole` member stays
// empty, which is how the checks below tell an absent set.
Result<SignerInfo> read_signer(const DerElement& whole, std::string_view what) {
  DerReader fields(whole);
  SignerInfo signer{};
  signer.whole = whole;
  auto version = read_small_integer(fields, std::string(what) + "'s version");
  if (!version) return error_of(version);
  signer.version = *version;
  auto id = fields.next(std::string(what) + "'s certificate");
  if (!id) return error_of(id);
  // The two forms are told apart by tag alone: 0x30 for issuer and serial number, 0x80 for a key
  // identifier. names_certificate relies on no other tag getting through.
  if (id->tag != der::kSequence && id->tag != der::context_primitive(0))
    return fail(std::string(what) + "'s certificate " + at_byte(id->offset) + ": " +
                tag_name(id->tag) +
                " where an issuer and serial number or a key identifier must be");
  signer.id = *id;
  auto digest = read_algorithm(fields, std::string(what) + "'s digest algorithm");
  if (!digest) return error_of(digest);
  signer.digest = *digest;
  auto signed_attributes =
      fields.optional(der::context(0), std::string(what) + "'s signed attributes");
  if (!signed_attributes) return error_of(signed_attributes);
  if (*signed_attributes) {
    // Kept whole, tag and length included, since the signature is over these exact bytes; the
    // parsed list beside it is only for looking values up.
    signer.signed_attributes_whole = **signed_attributes;
    auto list = read_attributes(**signed_attributes, std::string(what) + "'s signed attributes");
    if (!list) return error_of(list);
    signer.signed_attributes = std::move(*list);
  }
  auto algorithm = read_algorithm(fields, std::string(what) + "'s signature algorithm");
  if (!algorithm) return error_of(algorithm);
  signer.signature_algorithm = *algorithm;
  auto signature = fields.expect(der::kOctetString, std::string(what) + "'s signature");
  if (!signature) return error_of(signature);
  signer.signature = *signature;
  auto unsigned_attributes =
      fields.optional(der::context(1), std::string(what) + "'s unsigned attributes");
  if (!unsigned_attributes) return error_of(unsigned_attributes);
  // The signature does not cover this set: check_signature takes its bytes from the signed
  // attributes alone.
  if (*unsigned_attributes) {
    signer.unsigned_attributes_whole = **unsigned_attributes;
    auto list =
        read_attributes(**unsigned_attributes, std::string(what) + "'s unsigned attributes");
    if (!list) return error_of(list);
    signer.unsigned_attributes = std::move(*list);
  }
  if (auto r = fields.end(what); !r) return error_of(r);
  return signer;
}

// The signature algorithms the check takes: RSA (PKCS #1 v1.5, by the
// signer's digest, or naming it), with NULL parameters; ECDSA naming the
// digest, with none.
struct SignatureAlgorithm {
  std::string_view oid;
  KeyKind key;
  std::string_view digest_oid;  // empty: the signer's digest, whichever
};
constexpr SignatureAlgorithm kSignatureAlgorithms[] = {
    {"1.2.840.113549.1.1.1", KeyKind::kRsa, ""},
    {"1.2.840.113549.1.1.11", KeyKind::kRsa, "2.16.840.1.101.3.4.2.1"},
    {"1.2.840.113549.1.1.12", KeyKind::kRsa, "2.16.840.1.101.3.4.2.2"},
    {"1.2.840.113549.1.1.13", KeyKind::kRsa, "2.16.840.1.101.3.4.2.3"},
    {"1.2.840.10045.4.3.2", KeyKind::kEc, "2.16.840.1.101.3.4.2.1"},
    {"1.2.840.10045.4.3.3", KeyKind::kEc, "2.16.840.1.101.3.4.2.2"},
    {"1.2.840.10045.4.3.4", KeyKind::kEc, "2.16.840.1.101.3.4.2.3"},
};

// Of a certificate, the issuer (a Name, whole) and the serial number's
// contents.
bool issuer_and_serial(Bytes certificate, Bytes& issuer, Bytes& serial) {
  // The names are empty and the offset is 0 because the errors are dropped: the caller learns only
  // that the certificate could not be read. `issuer` and `serial` are set on success alone, and
  // point into `certificate`.
  DerReader outer(certificate, 0);
  auto whole = outer.expect(der::kSequence, "");
  if (!whole) return false;
  DerReader fields(*whole);
  auto tbs = fields.expect(der::kSequence, "");
  if (!tbs) return false;
  DerReader tbs_fields(*tbs);
  // The version is skipped when present; a version 1 certificate leaves it out and begins with the
  // serial number.
  if (auto version = tbs_fields.optional(der::context(0), ""); !version) return false;
  auto number = tbs_fields.expect(der::kInteger, "");
  auto signature = tbs_fields.expect(der::kSequence, "");
  auto name = tbs_fields.expect(der::kSequence, "");
  if (!number || !signature || !name) return false;
  // The issuer is taken with its tag and length and the serial number without, to match what
  // names_certificate holds them against.
  issuer = name->whole;
  serial = number->contents;
  return true;
}

}  // namespace

// Parameters may be absent or NULL, and any others are an error. So `null_parameters` false means
// that there were none, which check_signature needs to tell the RSA form from the ECDSA one.
Result<AlgorithmIdentifier> read_algorithm(DerReader& reader, std::string_view what) {
  auto whole = reader.expect(der::kSequence, what);
  if (!whole) return error_of(whole);
  DerReader fields(*whole);
  auto oid = read_oid(fields, what);
  if (!oid) return error_of(oid);
  AlgorithmIdentifier algorithm{*whole, *oid, false};
  if (!fields.empty()) {
    auto parameters = fields.next(std::string(what) + "'s parameters");
    if (!parameters) return error_of(parameters);
    if (auto r = null_value(*parameters, std::string(what) + "'s parameters"); !r)
      return error_of(r);
    algorithm.null_parameters = true;
  }
  if (auto r = fields.end(what); !r) return error_of(r);
  return algorithm;
}

Result<SignedData> read_signed_data(Bytes bytes, size_t offset, std::string_view what) {
  const std::string name(what);
  auto info = der_whole(bytes, offset, name);
  if (!info) return error_of(info);
  // der_whole takes an element of whatever tag, so the SEQUENCE is required separately.
  if (auto r = require_tag(*info, der::kSequence, name); !r) return error_of(r);
  DerReader info_fields(*info);
  auto type = read_oid(info_fields, name + "'s content type");
  if (!type) return error_of(type);
  if (*type != oid::kSignedData)
    return fail(name + " is not PKCS#7 signed data: its type is " + *type);
  // The signed data sits inside an explicit [0], so there are two levels to open, and each is
  // checked for leftovers on its own.
  auto wrapped = info_fields.expect(der::context(0), name + "'s signed data");
  if (!wrapped) return error_of(wrapped);
  if (auto r = info_fields.end(name); !r) return error_of(r);
  DerReader wrapper(*wrapped);
  auto data = wrapper.expect(der::kSequence, name + "'s signed data");
  if (!data) return error_of(data);
  if (auto r = wrapper.end(name + "'s [0]"); !r) return error_of(r);

  DerReader fields(*data);
  SignedData signed_data{};
  auto version = read_small_integer(fields, name + "'s version");
  if (!version) return error_of(version);
  signed_data.version = *version;
  auto digests = fields.expect(der::kSet, name + "'s digest algorithms");
  if (!digests) return error_of(digests);
  // Exactly one algorithm: an empty set fails in read_algorithm, and anything after the first is
  // refused below.
  DerReader digest_reader(*digests);
  auto digest = read_algorithm(digest_reader, name + "'s digest algorithm");
  if (!digest) return error_of(digest);
  signed_data.digest = *digest;
  if (!digest_reader.empty())
    return fail(name + " names a second digest algorithm " + at_byte(digest_reader.offset()) +
                ", where its one signer has one");

  auto encapsulated = fields.expect(der::kSequence, name + "'s content");
  if (!encapsulated) return error_of(encapsulated);
  DerReader content_fields(*encapsulated);
  auto content_type = read_oid(content_fields, name + "'s content type");
  if (!content_type) return error_of(content_type);
  signed_data.content_type = *content_type;
  // The content must be there: a detached signature, which leaves this [0] out, ends here with an
  // error.
  auto explicit_content = content_fields.expect(der::context(0), name + "'s content");
  if (!explicit_content) return error_of(explicit_content);
  if (auto r = content_fields.end(name + "'s content"); !r) return error_of(r);
  DerReader content_reader(*explicit_content);
  auto content = content_reader.next(name + "'s content");
  if (!content) return error_of(content);
  // Kept as an element of whatever tag, since its form depends on the content type. Which of its
  // bytes are digested is up to whoever calls check_content_attributes.
  signed_data.content = *content;
  if (auto r = content_reader.end(name + "'s content"); !r) return error_of(r);

  auto certificates = fields.optional(der::context(0), name + "'s certificates");
  if (!certificates) return error_of(certificates);
  if (*certificates) {
    DerReader reader(**certificates);
    // Certificates are only split apart here, each required to be a SEQUENCE; their fields are not
    // read. Counting from 1 lets an error say which one is malformed.
    for (size_t n = 1; !reader.empty(); n++) {
      auto certificate =
          reader.expect(der::kSequence, name + "'s certificate " + std::to_string(n));
      if (!certificate) return error_of(certificate);
      signed_data.certificates.push_back(*certificate);
    }
  }
  // Asked for only to be refused: without this, a revocation list would surface as a wrong tag
  // where the signers must be.
  auto crls = fields.optional(der::context(1), name + "'s revocation lists");
  if (!crls) return error_of(crls);
  if (*crls)
    return fail(name + " carries certificate revocation lists ([1]) " + at_byte((*crls)->offset) +
                ", which the build does not put in");
  auto signers = fields.expect(der::kSet, name + "'s signers");
  if (!signers) return error_of(signers);
  if (auto r = fields.end(name + "'s signed data"); !r) return error_of(r);
  DerReader signer_reader(*signers);
  // An empty set fails here and a second signer just below, so a result has exactly one signer.
  auto signer_whole = signer_reader.expect(der::kSequence, name + "'s signer");
  if (!signer_whole) return error_of(signer_whole);
  if (!signer_reader.empty())
    return fail(name + " has a second signer " + at_byte(signer_reader.offset()) +
                ": one signer signs what the build signs, and no other");
  auto signer = read_signer(*signer_whole, name + "'s signer");
  if (!signer) return error_of(signer);
  signed_data.signer = std::move(*signer);
  // Compared as encoded, not by identifier alone: SHA-256 with NULL parameters takes 15 bytes and
  // without them 13, so the two do not match although they name the same digest.
  if (signed_data.signer.digest.whole.whole.size() != signed_data.digest.whole.whole.size() ||
      !std::ranges::equal(signed_data.signer.digest.whole.whole, signed_data.digest.whole.whole))
    return fail(name + "'s signer's digest algorithm " +
                at_byte(signed_data.signer.digest.whole.offset) + " is not the one " + name +
                " names " + at_byte(signed_data.digest.whole.offset));
  return signed_data;
}

// The pointer is into `attributes` and lasts only as long as that vector is neither changed nor
// destroyed; null means no attribute of that type.
const Attribute* find_attribute(const std::vector<Attribute>& attributes, std::string_view oid) {
  for (const Attribute& attribute : attributes)
    if (attribute.oid == oid) return &attribute;
  return nullptr;
}

Result<DerElement> single_value(const Attribute& attribute, std::string_view what) {
  if (attribute.values.size() != 1)
    return fail(std::string(what) + " " + at_byte(attribute.whole.offset) + " holds " +
                std::to_string(attribute.values.size()) + " values, where it has one");
  return attribute.values[0];
}

// On success the pointer is never null, so callers dereference it without a further test.
Result<const DigestAlgorithm*> digest_of(const AlgorithmIdentifier& algorithm,
                                         std::string_view what) {
  const DigestAlgorithm* digest = digest_algorithm(algorithm.oid);
  if (digest == nullptr)
    return fail(std::string(what) + " " + at_byte(algorithm.whole.offset) +
                " is one this check does not take: " + algorithm.oid +
                " (it takes SHA-256, SHA-384 and SHA-512)");
  return digest;
}

// Compares what the signed attributes claim with the content at hand. It does not verify the
// signature over those attributes; until check_signature has passed, they are only claims.
Result<> check_content_attributes(const SignerInfo& signer, std::string_view content_type,
                                  Bytes content, std::string_view what) {
  const std::string name(what);
  // PKCS#7 also allows a signature made directly over the content, with no signed attributes; that
  // form is refused here and in check_signature.
  if (!signer.signed_attributes_whole)
    return fail(name + " has no signed attributes, where it signs its content's digest in them");
  const Attribute* type = find_attribute(signer.signed_attributes, oid::kContentType);
  if (type == nullptr) return fail(name + "'s signed attributes hold no content type");
  auto type_value = single_value(*type, name + "'s content type attribute");
  if (!type_value) return error_of(type_value);
  // Built from the whole element and its offset, because read_oid wants to see the tag; a reader
  // made from the element itself would start past it, in the contents.
  DerReader type_reader(type_value->whole, type_value->offset);
  auto type_oid = read_oid(type_reader, name + "'s content type attribute");
  if (!type_oid) return error_of(type_oid);
  if (*type_oid != content_type)
    return fail(name + "'s content type attribute " + at_byte(type->whole.offset) + " says " +
                *type_oid + ", where the content is " + std::string(content_type));
  const Attribute* digest_attribute = find_attribute(signer.signed_attributes, oid::kMessageDigest);
  if (digest_attribute == nullptr)
    return fail(name + "'s signed attributes hold no message digest");
  auto value = single_value(*digest_attribute, name + "'s message digest attribute");
  if (!value) return error_of(value);
  if (value->tag != der::kOctetString)
    return fail(name + "'s message digest " + at_byte(value->offset) + " is " +
                tag_name(value->tag) + ", not an OCTET STRING");
  auto algorithm = digest_of(signer.digest, name + "'s digest algorithm");
  if (!algorithm) return error_of(algorithm);
  // The digest algorithm is the signer's own, which read_signed_data has found equal to the one
  // named for the whole.
  const std::string expected = digest(**algorithm, {content});
  // Lengths count too: a digest cut short does not pass, even if all the bytes it has are right.
  if (!std::ranges::equal(bytes_of(expected), value->contents))
    return fail(name + "'s message digest " + at_byte(value->offset) + " is " +
                hex(value->contents) + ", and the " + std::string((*algorithm)->name) +
                " of what it signs is " + hex(bytes_of(expected)));
  return {};
}

bool names_certificate(const SignerInfo& signer, const Certificate& certificate) {
  if (signer.id.tag == der::context_primitive(0)) {
    // A certificate without a key identifier matches no signer of this form, not even one whose
    // identifier is empty.
    const std::string id = certificate.key_identifier();
    return !id.empty() && std::ranges::equal(bytes_of(id), signer.id.contents);
  }
  // The other form: a SEQUENCE of issuer and serial number, with nothing after them. Anything
  // malformed counts as no match, not as an error.
  DerReader fields(signer.id);
  auto issuer = fields.expect(der::kSequence, "");
  auto serial = read_integer(fields, "");
  if (!issuer || !serial || !fields.empty()) return false;
  Bytes certificate_issuer, certificate_serial;
  if (!issuer_and_serial(certificate.der(), certificate_issuer, certificate_serial)) return false;
  // Names are compared byte by byte, so an issuer with the same text in another string type does
  // not match.
  return std::ranges::equal(issuer->whole, certificate_issuer) &&
         std::ranges::equal(*serial, certificate_serial);
}

// The algorithm's identifier, its parameters and its digest are settled before the key is used, so
// that each mismatch gets a message of its own and not just a failed verification.
Result<> check_signature(const SignerInfo& signer, const Certificate& certificate,
                         std::string_view what) {
  const std::string name(what);
  const AlgorithmIdentifier& algorithm = signer.signature_algorithm;
  const SignatureAlgorithm* known = nullptr;
  for (const SignatureAlgorithm& candidate : kSignatureAlgorithms)
    if (candidate.oid == algorithm.oid) known = &candidate;
  if (known == nullptr)
    return fail(name + "'s signature algorithm " + at_byte(algorithm.whole.offset) +
                " is one this check does not take: " + algorithm.oid);
  // One comparison covers both rules: RSA must have the NULL and ECDSA must not.
  if (algorithm.null_parameters != (known->key == KeyKind::kRsa))
    return fail(name + "'s signature algorithm " + at_byte(algorithm.whole.offset) +
                (known->key == KeyKind::kRsa ? " has no NULL parameters, which RSA's has"
                                             : " has parameters, which ECDSA's has not"));
  auto digest = digest_of(signer.digest, name + "'s digest algorithm");
  if (!digest) return error_of(digest);
  // An empty digest_oid, as in the rsaEncryption row, takes whichever digest the signer names;
  // ecdsa-with-SHA256 beside a SHA-384 digest is refused.
  if (!known->digest_oid.empty() && known->digest_oid != signer.digest.oid)
    return fail(name + "'s signature algorithm " + at_byte(algorithm.whole.offset) + " (" +
                algorithm.oid + ") is not of its digest algorithm, " + signer.digest.oid);
  if (!signer.signed_attributes_whole) return fail(name + " has no signed attributes to verify");
  // What is signed is the attributes' DER as a SET, not the [0] they stand in.
  std::string attributes(
      reinterpret_cast<const char*>(signer.signed_attributes_whole->whole.data()),
      signer.signed_attributes_whole->whole.size());
  // Tags are one byte, so changing 0xa0 to 0x31 is the whole difference; length and contents stay
  // as they are. The change is made in a copy, as the element only views the bytes read.
  attributes[0] = static_cast<char>(der::kSet);
  if (!certificate.verifies(bytes_of(attributes), **digest, known->key, signer.signature.contents))
    return fail(name + "'s signature " + at_byte(signer.signature.offset) +
                " does not verify with the key of " + certificate.subject());
  return {};
}

}  // namespace fenu::release
