/*
 * Checks that a time-stamp token vouches for a given signature. check_timestamp parses the signed
 * data and hands its content to read_tst_info, which ties that content to the signature by digest
 * and gives back the time. It then ties the content to the signer's certificate, and that
 * certificate to a chain. The stamped time is used only in the last step, after the signer's
 * signature has verified. Each helper returns a Result, and the first failure is passed straight
 * up, so a later check can rely on what the earlier ones established.
 */
#include "release/timestamp.h"

#include <algorithm>

#include "release/signed_data.h"

namespace fenu::release {
namespace {

constexpr std::string_view kTstInfo = "1.2.840.113549.1.9.16.1.4";
constexpr std::string_view kSigningCertificate = "1.2.840.113549.1.9.16.2.12";
constexpr std::string_view kSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
constexpr std::string_view kWhat = "the time stamp";

// The contents of an IMPLICIT INTEGER ([n] primitive) in their one DER form.
Result<> implicit_integer(const DerElement& element, std::string_view what) {
  // DER wants the fewest bytes, so a leading byte that only repeats the sign of the next one is
  // refused: 00 7f fails because 7f alone is 127, while 00 80 passes because 80 alone would be
  // -128. In the same way ff 80 fails and ff 7f (-129) passes. The sign itself is not restricted.
  const auto c = element.contents;
  if (c.empty() ||
      (c.size() > 1 && ((c[0] == 0 && !(c[1] & 0x80)) || (c[0] == 0xff && (c[1] & 0x80)))))
    return fail(std::string(what) + " " + at_byte(element.offset) + ": not an INTEGER in DER");
  return {};
}

// All that leaves read_tst_info. The other fields are checked there and dropped.
struct TstInfo {
  std::time_t time;
};

// TSTInfo (RFC 3161, 2.4.2), every field: version 1, policy, message
// imprint (which must be the digest of `signature`), serial number, time,
// and the optional accuracy, ordering (TRUE: DER leaves FALSE out), nonce,
// authority's name and extensions, in that order, and nothing else.
Result<TstInfo> read_tst_info(const DerElement& octets, Bytes signature) {
  const std::string what = "the time stamp's TSTInfo";
  // The contents' own offset goes along, so that positions in messages are counted in the token
  // and not from the start of the TSTInfo.
  auto whole = der_whole(octets.contents, octets.contents_offset(), what);
  if (!whole) return error_of(whole);
  if (auto r = require_tag(*whole, der::kSequence, what); !r) return error_of(r);
  DerReader fields(*whole);
  auto version = read_small_integer(fields, what + "'s version");
  if (!version) return error_of(version);
  if (*version != 1) return fail(what + " is of version " + std::to_string(*version) + ", not 1");
  if (auto policy = read_oid(fields, what + "'s policy"); !policy) return error_of(policy);

  // The imprint is an algorithm and a hash with nothing after them. The algorithm has to be read
  // first, since it decides which digest of the signature is computed for the comparison.
  auto imprint = fields.expect(der::kSequence, what + "'s message imprint");
  if (!imprint) return error_of(imprint);
  DerReader imprint_fields(*imprint);
  auto algorithm = read_algorithm(imprint_fields, what + "'s message imprint's algorithm");
  if (!algorithm) return error_of(algorithm);
  auto hashed = imprint_fields.expect(der::kOctetString, what + "'s message imprint");
  if (!hashed) return error_of(hashed);
  if (auto r = imprint_fields.end(what + "'s message imprint"); !r) return error_of(r);
  auto digest_algorithm_used = digest_of(*algorithm, what + "'s message imprint's algorithm");
  if (!digest_algorithm_used) return error_of(digest_algorithm_used);
  const std::string expected = digest(**digest_algorithm_used, {signature});
  // Lengths are compared along with the bytes, so a truncated hash does not match either. This
  // comparison is what binds the token to this signature: without it, a valid token made for other
  // data would pass.
  if (!std::ranges::equal(bytes_of(expected), hashed->contents))
    return fail("the time stamp is of other bytes: its message imprint " + at_byte(hashed->offset) +
                " is " + hex(hashed->contents) + ", and the " +
                std::string((*digest_algorithm_used)->name) + " of the signature it stamps is " +
                hex(bytes_of(expected)));

  if (auto serial = read_integer(fields, what + "'s serial number"); !serial)
    return error_of(serial);
  auto time_element = fields.expect(der::kGeneralizedTime, what + "'s time");
  if (!time_element) return error_of(time_element);
  auto time = generalized_time(*time_element, what + "'s time");
  if (!time) return error_of(time);

  // An optional field has two layers: the outer result fails when the field is malformed, and the
  // inner one is empty when the field is absent. Hence the test of each and the double
  // dereference.
  auto accuracy = fields.optional(der::kSequence, what + "'s accuracy");
  if (!accuracy) return error_of(accuracy);
  if (*accuracy) {
    DerReader accuracy_fields(**accuracy);
    auto seconds = accuracy_fields.optional(der::kInteger, what + "'s accuracy in seconds");
    if (!seconds) return error_of(seconds);
    if (*seconds) {
      if (auto r = implicit_integer(**seconds, what + "'s accuracy in seconds"); !r)
        return error_of(r);
    }
    // Milliseconds are tagged [0] and microseconds [1], and the reader only moves forward. If [1]
    // came first, the pass for 0 would find nothing, the pass for 1 would take it, and the [0]
    // left over would fail at the end check.
    for (unsigned n = 0; n < 2; n++) {
      const std::string part =
          what + (n == 0 ? "'s accuracy in milliseconds" : "'s accuracy in microseconds");
      auto unit = accuracy_fields.optional(der::context_primitive(n), part);
      if (!unit) return error_of(unit);
      if (*unit) {
        if (auto r = implicit_integer(**unit, part); !r) return error_of(r);
      }
    }
    if (auto r = accuracy_fields.end(what + "'s accuracy"); !r) return error_of(r);
  }
  auto ordering = fields.optional(der::kBoolean, what + "'s ordering");
  if (!ordering) return error_of(ordering);
  if (*ordering) {
    auto value = boolean_value(**ordering, what + "'s ordering");
    if (!value) return error_of(value);
    if (!*value)
      return fail(what + "'s ordering " + at_byte((*ordering)->offset) +
                  " is FALSE, which DER leaves out");
  }
  // Checked for form only: the value is not compared with anything here.
  auto nonce = fields.optional(der::kInteger, what + "'s nonce");
  if (!nonce) return error_of(nonce);
  if (*nonce) {
    if (auto r = implicit_integer(**nonce, what + "'s nonce"); !r) return error_of(r);
  }
  auto authority = fields.optional(der::context(0), what + "'s authority name");
  if (!authority) return error_of(authority);
  if (*authority) {
    // [0] wraps the name explicitly, so exactly one element must be inside; what that element
    // holds is not looked into.
    DerReader name(**authority);
    if (auto r = name.next(what + "'s authority name"); !r) return error_of(r);
    if (auto r = name.end(what + "'s authority name"); !r) return error_of(r);
  }
  auto extensions = fields.optional(der::context(1), what + "'s extensions");
  if (!extensions) return error_of(extensions);
  if (*extensions) {
    // [1] takes the place of the list's own SEQUENCE tag, so the extensions follow directly inside
    // it.
    DerReader list(**extensions);
    while (!list.empty()) {
      auto extension = list.expect(der::kSequence, what + "'s extension");
      if (!extension) return error_of(extension);
      DerReader parts(*extension);
      if (auto r = read_oid(parts, what + "'s extension"); !r) return error_of(r);
      auto critical = parts.optional(der::kBoolean, what + "'s extension's criticality");
      if (!critical) return error_of(critical);
      if (*critical) {
        auto value = boolean_value(**critical, what + "'s extension's criticality");
        if (!value) return error_of(value);
        if (!*value)
          return fail(what + "'s extension " + at_byte(extension->offset) +
                      " says FALSE for critical, which DER leaves out");
      }
      if (auto r = parts.expect(der::kOctetString, what + "'s extension's value"); !r)
        return error_of(r);
      if (auto r = parts.end(what + "'s extension"); !r) return error_of(r);
    }
  }
  // Besides trailing data, this catches fields out of order: an ordering placed after the nonce is
  // still unread here, because its turn had passed.
  if (auto r = fields.end(what); !r) return error_of(r);
  return TstInfo{*time};
}

// The signer's certificate, named in its signed attributes by its digest
// (ESS signing certificate, version 1 or 2, one of which RFC 3161 asks
// for): the first certificate identifier's hash must be `certificate`'s.
Result<> check_certificate_id(const std::vector<Attribute>& attributes,
                              const Certificate& certificate) {
  const std::string what = "the time stamp's signing certificate attribute";
  const Attribute* v1 = find_attribute(attributes, kSigningCertificate);
  const Attribute* v2 = find_attribute(attributes, kSigningCertificateV2);
  // True when both are missing or both are present; v1 alone then tells the two cases apart for
  // the message. Past this point exactly one is set, which the choices between v1 and v2 below
  // depend on.
  if ((v1 == nullptr) == (v2 == nullptr))
    return fail(std::string("the time stamp's signer's signed attributes hold ") +
                (v1 ? "two signing certificate attributes" : "no signing certificate attribute") +
                ", where they name its certificate once");
  auto value = single_value(v1 ? *v1 : *v2, what);
  if (!value) return error_of(value);
  DerReader outer(value->whole, value->offset);
  auto whole = outer.expect(der::kSequence, what);
  if (!whole) return error_of(whole);
  DerReader fields(*whole);
  auto ids = fields.expect(der::kSequence, what + "'s certificates");
  if (!ids) return error_of(ids);
  if (auto policies = fields.optional(der::kSequence, what + "'s policies"); !policies)
    return error_of(policies);
  if (auto r = fields.end(what); !r) return error_of(r);
  DerReader id_list(*ids);
  auto first = id_list.expect(der::kSequence, what + "'s first certificate");
  if (!first) return error_of(first);
  // Further identifiers need only be SEQUENCEs. They are walked so that malformed ones fail, but
  // only the first is compared with the certificate.
  while (!id_list.empty()) {
    if (auto r = id_list.expect(der::kSequence, what + "'s certificate"); !r) return error_of(r);
  }
  DerReader id(*first);
  // Version 1 has no algorithm field and is always SHA-1. Version 2 may name one in front of the
  // hash.
  const DigestAlgorithm* algorithm = &sha1();
  if (v2) {
    algorithm = digest_algorithm("2.16.840.1.101.3.4.2.1");                  // its default, SHA-256
    // The first byte tells which form this is: a SEQUENCE tag starts an algorithm, while an OCTET
    // STRING is already the hash and the default stands. The emptiness test guards the index; an
    // empty identifier then fails at the hash below.
    if (!first->contents.empty() && first->contents[0] == der::kSequence) {  // named
      auto named = read_algorithm(id, what + "'s digest algorithm");
      if (!named) return error_of(named);
      auto taken = digest_of(*named, what + "'s digest algorithm");
      if (!taken) return error_of(taken);
      algorithm = *taken;
    }
  }
  auto hash = id.expect(der::kOctetString, what + "'s certificate hash");
  if (!hash) return error_of(hash);
  if (auto serial = id.optional(der::kSequence, what + "'s issuer and serial"); !serial)
    return error_of(serial);
  if (auto r = id.end(what + "'s first certificate"); !r) return error_of(r);
  // The digest is over the whole encoded certificate, so one with the same subject and key but any
  // other difference does not match.
  const std::string expected = digest(*algorithm, {certificate.der()});
  if (!std::ranges::equal(bytes_of(expected), hash->contents))
    return fail(what + " " + at_byte(hash->offset) +
                " names another certificate than its signer's (" + certificate.subject() + ")");
  return {};
}

}  // namespace

Result<> check_timestamp(const DerElement& token, Bytes signature, const TimestampRoots& roots) {
  const std::string what(kWhat);
  auto data = read_signed_data(token.whole, token.offset, what);
  if (!data) return error_of(data);
  if (data->version != 3)
    return fail(what + " is of version " + std::to_string(data->version) +
                ", where a time stamp's signed data is of version 3");
  if (data->content_type != kTstInfo)
    return fail(what + " holds " + data->content_type + ", not a TSTInfo (" +
                std::string(kTstInfo) + ")");
  if (auto r = require_tag(data->content, der::kOctetString, what + "'s content"); !r) return r;
  // The content is read before any certificate, so a token for another signature is reported as
  // such and not as a certificate problem. The time it yields is not yet vouched for at this
  // point.
  auto tst = read_tst_info(data->content, signature);
  if (!tst) return error_of(tst);

  std::vector<Certificate> certificates;
  // Parsed in the token's order and without gaps, so certificates[n] and data->certificates[n] are
  // the same certificate. The messages below take their offsets from the latter by that index.
  for (size_t n = 0; n < data->certificates.size(); n++) {
    auto certificate = Certificate::parse(data->certificates[n].whole,
                                          what + "'s certificate " + std::to_string(n + 1) + " " +
                                              at_byte(data->certificates[n].offset));
    if (!certificate) return error_of(certificate);
    certificates.push_back(std::move(*certificate));
  }
  const SignerInfo& signer = data->signer;
  // In CMS the version follows from how the signer names its certificate: 1 goes with issuer and
  // serial number (a SEQUENCE), 3 with a subject key identifier ([0]). A mixed pair is refused.
  if (!((signer.version == 1 && signer.id.tag == der::kSequence) ||
        (signer.version == 3 && signer.id.tag == der::context_primitive(0))))
    return fail(what + "'s signer " + at_byte(signer.whole.offset) + " is of version " +
                std::to_string(signer.version) + ", which is not how it names its certificate");
  if (signer.unsigned_attributes_whole)
    return fail(what + "'s signer carries unsigned attributes " +
                at_byte(signer.unsigned_attributes_whole->offset) +
                " (a second signature, say), which a time stamp has not");
  // The signer's certificate, which the token carries (the signing asks
  // for it), then the chain it is issued through, which is all the other
  // certificates may be.
  std::vector<size_t> chain;
  // The chain holds indexes into certificates, the signer's first; each later entry issued the one
  // before it.
  for (size_t n = 0; n < certificates.size(); n++) {
    if (names_certificate(signer, certificates[n])) {
      chain.push_back(n);
      break;
    }
  }
  if (chain.empty())
    return fail(what + " does not carry its signer's certificate, which the signing asks for");
  // A reference into the vector, which must not grow from here on.
  const Certificate& signer_certificate = certificates[chain[0]];
  // These three checks work together: the signed attributes must match the content, they must name
  // this certificate, and the signature over them must verify with its key. Leaving one out would
  // break the link between the TSTInfo and the signer.
  if (auto r =
          check_content_attributes(signer, kTstInfo, data->content.contents, what + "'s signer");
      !r)
    return r;
  if (auto r = check_certificate_id(signer.signed_attributes, signer_certificate); !r) return r;
  if (auto r = check_signature(signer, signer_certificate, what + "'s signer"); !r) return r;
  // Each pass either stops or adds an index that was not in the chain, so there are at most as
  // many passes as certificates. Stopping without a self-issued certificate is no error: the token
  // may leave its root out.
  while (true) {
    const Certificate& last = certificates[chain.back()];
    if (last.self_issued()) {  // a root, which must have signed itself
      if (!last.self_signed())
        return fail(what + "'s certificate " + at_byte(data->certificates[chain.back()].offset) +
                    " (" + last.subject() + ") names itself as its issuer, and its signature " +
                    "does not verify with its own key");
      break;
    }
    // The vector's size stands for "none found". Skipping indexes already in the chain keeps
    // certificates that issued each other from looping forever. If several qualify, the last one
    // is taken.
    size_t issuer = certificates.size();
    for (size_t n = 0; n < certificates.size(); n++)
      if (std::ranges::find(chain, n) == chain.end() && certificates[n].issued(last)) issuer = n;
    if (issuer == certificates.size()) break;
    chain.push_back(issuer);
  }
  // Whatever the walk did not reach is refused, so a token cannot carry unrelated certificates
  // along.
  for (size_t n = 0; n < certificates.size(); n++) {
    if (std::ranges::find(chain, n) == chain.end())
      return fail(what + " carries a certificate " + at_byte(data->certificates[n].offset) + " (" +
                  certificates[n].subject() + ") that is not of its signer's chain");
  }
  // The stamped time is passed on as the time to verify the chain at, instead of the current one.
  if (!roots.certificates.empty())
    return verify_timestamp_chain(signer_certificate, certificates, roots.certificates, tst->time,
                                  roots.name);
  return {};
}

}  // namespace fenu::release
