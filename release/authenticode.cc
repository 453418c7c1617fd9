/*
 * Checks that a signed PE executable is the unsigned one byte for byte, apart from its checksum,
 * its certificate table entry and what is appended to it. check_signed compares the two files
 * first and only then takes the table apart: read_table finds the signature, signed_data,
 * signer_infos and only_signer narrow it to a single SignerInfo, and read_signer and
 * check_unsigned settle what that carries besides. check_timestamp sends the time stamp token down
 * much the same path, since it is signed data too. The helpers pass spans, which own nothing, so
 * the files' bytes must stay in place during the call.
 */
#include "release/authenticode.h"

#include <sha1.h>
#include <sha2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "release/der.h"

namespace fenu::release {
namespace {

using Bytes = std::span<const unsigned char>;

// Neither reader checks bounds: the caller sees to it that at + 1, or at + 3 for le32, lies within
// b.
uint32_t le16(Bytes b, size_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }
uint32_t le32(Bytes b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// Rounds up to a multiple of 8: 1001 gives 1008, and 1008 stays.
size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

// Where a PE file keeps its checksum and its certificate table's directory
// entry, and what that entry says.
struct PeLayout {
  size_t checksum_at;
  size_t table_entry_at;  // 8 bytes: the table's file offset, then its size
  uint32_t table_offset;
  uint32_t table_size;
};

Result<PeLayout> layout(Bytes file, std::string_view what) {
  const auto bad = [&](std::string_view why) {
    return fail(std::string(what) + " is not a PE file the check reads: " + std::string(why));
  };
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return bad("no MZ header");
  const size_t pe = le32(file, 60);
  // The file has at least 64 bytes here, so the subtraction cannot wrap. It leaves room for the
  // 4-byte signature and the 20-byte file header, and so for the read at pe + 20.
  if (pe > file.size() - 24 || le32(file, pe) != 0x4550) return bad("no PE signature");
  const size_t optional_at = pe + 24;
  const size_t optional_size = le16(file, pe + 20);
  if (optional_at + optional_size > file.size() || optional_size < 2) return bad("truncated");
  const uint32_t magic = le16(file, optional_at);
  if (magic != 0x10b && magic != 0x20b) return bad("an optional header of neither PE32 nor PE32+");
  // PE32+ has wider fields ahead of the directories, which start at 112 there and at 96 in PE32;
  // the number of directories is the 4 bytes before them.
  const size_t directories_at = optional_at + (magic == 0x20b ? 112 : 96);
  const size_t count_at = directories_at - 4;
  constexpr size_t kCertificateTable = 4;
  // Entry 4 needs five 8-byte entries, so a PE32+ optional header must have 112 + 40 = 152 bytes
  // or more. With that known, count_at is inside the file too and can be read; a count of 4 covers
  // only entries 0 to 3.
  if (directories_at + 8 * (kCertificateTable + 1) > optional_at + optional_size ||
      le32(file, count_at) <= kCertificateTable)
    return bad("no certificate table entry");
  const size_t entry = directories_at + 8 * kCertificateTable;
  return PeLayout{optional_at + 64, entry, le32(file, entry), le32(file, entry + 4)};
}

// The checksum Windows computes for a PE file: its 16-bit words summed
// with carries folded back in, the checksum field itself left out, plus the
// file's length.
uint32_t pe_checksum(Bytes file, size_t checksum_at) {
  uint64_t sum = 0;
  for (size_t at = 0; at < file.size(); at += 2) {
    // The field is 4 bytes, so two words are left out; it cannot be part of the sum it stores.
    if (at == checksum_at || at == checksum_at + 2) continue;
    // An odd last byte counts as a word whose high byte is zero.
    sum += at + 1 < file.size() ? le16(file, at) : file[at];
    // Folds the carry into the low word: 0xffff + 0x0002 = 0x10001 becomes 0x0002.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

// The digest of `bytes` by the algorithm an OID names, or nothing for one
// this check does not know.
std::optional<std::string> digest(std::string_view oid, Bytes bytes) {
  std::string out;
  if (oid == "1.3.14.3.2.26") {
    SHA1_CTX context;
    SHA1Init(&context);
    SHA1Update(&context, bytes.data(), bytes.size());
    out.resize(SHA1_DIGEST_LENGTH);
    SHA1Final(reinterpret_cast<uint8_t*>(out.data()), &context);
    return out;
  }
  SHA2_CTX context;
  if (oid == "2.16.840.1.101.3.4.2.1") {
    SHA256Init(&context);
    SHA256Update(&context, bytes.data(), bytes.size());
    out.resize(SHA256_DIGEST_LENGTH);
    SHA256Final(reinterpret_cast<uint8_t*>(out.data()), &context);
  } else if (oid == "2.16.840.1.101.3.4.2.2") {
    SHA384Init(&context);
    SHA384Update(&context, bytes.data(), bytes.size());
    out.resize(SHA384_DIGEST_LENGTH);
    SHA384Final(reinterpret_cast<uint8_t*>(out.data()), &context);
  } else if (oid == "2.16.840.1.101.3.4.2.3") {
    SHA512Init(&context);
    SHA512Update(&context, bytes.data(), bytes.size());
    out.resize(SHA512_DIGEST_LENGTH);
    SHA512Final(reinterpret_cast<uint8_t*>(out.data()), &context);
  } else {
    return std::nullopt;
  }
  return out;
}

constexpr std::string_view kSignedData = "1.2.840.113549.1.7.2";
constexpr std::string_view kTstInfo = "1.2.840.113549.1.9.16.1.4";
constexpr std::string_view kRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";
constexpr std::string_view kNestedSignature = "1.3.6.1.4.1.311.2.4.1";

// A ContentInfo of SignedData: the SignedData's contents.
Result<Bytes> signed_data(Bytes content_info, std::string_view what) {
  // A ContentInfo is a SEQUENCE of the type's OID and a [0] wrapper around the content, so three
  // readers go down one level each.
  DerReader outer(content_info);
  auto info = outer.expect(der::kSequence, what);
  if (!info) return info;
  if (!outer.empty()) return fail(std::string(what) + ": bytes after it");
  DerReader fields(*info);
  auto type = fields.expect(der::kOid, what);
  if (!type) return type;
  if (oid_text(*type) != kSignedData) return fail(std::string(what) + ": not PKCS#7 signed data");
  auto wrapped = fields.expect(der::kContext0, what);
  if (!wrapped) return wrapped;
  DerReader inner(*wrapped);
  return inner.expect(der::kSequence, what);
}

// SignedData's signerInfos, past what comes before them; `content` is set
// to the encapsulated content.
Result<Bytes> signer_infos(Bytes data, std::string_view what, DerElement& content) {
  // The reads follow SignedData's order: version, digest algorithms, encapsulated content, two
  // optional fields, signers. The reader moves on with them, so none can be dropped, even where
  // the value is not used.
  DerReader fields(data);
  std::span<const unsigned char> ignored;
  if (auto r = fields.expect(der::kInteger, what); !r) return r;
  if (auto r = fields.expect(der::kSet, what); !r) return r;
  auto encapsulated = fields.next(what);
  if (!encapsulated) return std::unexpected(encapsulated.error());
  // Set before the signers are read, so a failing call may already have changed it.
  content = *encapsulated;
  fields.optional(der::kContext0, ignored);  // certificates
  fields.optional(der::kContext1, ignored);  // revocation lists
  auto infos = fields.expect(der::kSet, std::string(what) + "'s signers");
  if (!infos) return infos;
  if (!fields.empty()) return fail(std::string(what) + ": more after its signers");
  return infos;
}

// The one SignerInfo of a SET of them.
Result<Bytes> only_signer(Bytes infos, std::string_view what) {
  DerReader set(infos);
  auto signer = set.expect(der::kSequence, what);
  if (!signer) return signer;
  if (!set.empty()) return fail(std::string(what) + " holds more than one signer");
  return signer;
}

// What the later checks need of a SignerInfo: the signature bytes, which a time stamp is held
// against, and the unsigned attributes, where the stamp sits. Both are spans and own no bytes.
struct Signer {
  Bytes signature;                 // the encrypted digest
  std::optional<Bytes> unsigned_;  // the unsigned attributes, if any
};

Result<Signer> read_signer(Bytes info, std::string_view what) {
  DerReader fields(info);
  if (auto r = fields.expect(der::kInteger, what); !r) return std::unexpected(r.error());
  // Read with next, whatever its tag, as the signer is given either by issuer and serial number or
  // by a key identifier.
  if (auto r = fields.next(what); !r) return std::unexpected(r.error());  // who signed
  if (auto r = fields.expect(der::kSequence, what); !r) return std::unexpected(r.error());
  std::span<const unsigned char> attributes;
  fields.optional(der::kContext0, attributes);  // signed attributes
  if (auto r = fields.expect(der::kSequence, what); !r) return std::unexpected(r.error());
  auto signature = fields.expect(der::kOctetString, std::string(what) + "'s signature");
  if (!signature) return std::unexpected(signature.error());
  Signer signer{*signature, std::nullopt};
  // The span is reused from the signed attributes, so it is taken only when this field is present.
  // An absent field stays nullopt, which check_unsigned tells apart from an empty set.
  if (fields.optional(der::kContext1, attributes)) signer.unsigned_ = attributes;
  if (!fields.empty()) return fail(std::string(what) + ": more after its unsigned attributes");
  return signer;
}

// That an RFC 3161 time-stamp token (a ContentInfo) stamps `signature`:
// its message imprint is the digest of the signature's bytes.
Result<> check_timestamp(Bytes token, Bytes signature) {
  const std::string what = "the time stamp";
  auto data = signed_data(token, what);
  if (!data) return std::unexpected(data.error());
  DerElement content{};
  auto infos = signer_infos(*data, what, content);
  if (!infos) return std::unexpected(infos.error());
  if (auto r = only_signer(*infos, what); !r) return std::unexpected(r.error());
  // The encapsulated content has the same OID and [0] shape, but its OCTET STRING holds a further
  // DER value, the TSTInfo, which needs a reader of its own.
  DerReader encapsulated(content.contents);
  auto type = encapsulated.expect(der::kOid, what);
  if (!type) return std::unexpected(type.error());
  if (oid_text(*type) != kTstInfo) return fail(what + " holds no TSTInfo");
  auto wrapped = encapsulated.expect(der::kContext0, what);
  if (!wrapped) return std::unexpected(wrapped.error());
  DerReader octets(*wrapped);
  auto tst_bytes = octets.expect(der::kOctetString, what);
  if (!tst_bytes) return std::unexpected(tst_bytes.error());
  DerReader tst_outer(*tst_bytes);
  auto tst = tst_outer.expect(der::kSequence, "its TSTInfo");
  if (!tst) return std::unexpected(tst.error());
  DerReader fields(*tst);
  if (auto r = fields.expect(der::kInteger, "its TSTInfo"); !r) return std::unexpected(r.error());
  if (auto r = fields.expect(der::kOid, "its policy"); !r) return std::unexpected(r.error());
  auto imprint = fields.expect(der::kSequence, "its message imprint");
  if (!imprint) return std::unexpected(imprint.error());
  DerReader imprint_fields(*imprint);
  auto algorithm = imprint_fields.expect(der::kSequence, "its message imprint's algorithm");
  if (!algorithm) return std::unexpected(algorithm.error());
  auto hashed = imprint_fields.expect(der::kOctetString, "its message imprint");
  if (!hashed) return std::unexpected(hashed.error());
  DerReader algorithm_fields(*algorithm);
  auto oid = algorithm_fields.expect(der::kOid, "its message imprint's algorithm");
  if (!oid) return std::unexpected(oid.error());
  // The token picks the algorithm, and the digest is taken over the signature bytes alone, not the
  // file.
  const auto expected = digest(oid_text(*oid), signature);
  if (!expected) return fail(what + " uses a digest this check does not know: " + oid_text(*oid));
  // Lengths must agree too. The cast matters where char is signed: a digest byte of 0x80 would
  // compare as -128 against 128.
  if (!std::ranges::equal(*expected, *hashed, [](char a, unsigned char b) {
        return static_cast<unsigned char>(a) == b;
      }))
    return fail(what +
                " is of other bytes: its message imprint is not the digest of the signature");
  return {};
}

// The unsigned attributes: with a time stamp expected, exactly one RFC
// 3161 time stamp; else none at all. A nested signature, or any other, is
// something the build did not make.
Result<> check_unsigned(const Signer& signer, const SignedExpectations& expect) {
  if (!signer.unsigned_) {
    if (expect.timestamp) return fail("the signature carries no time stamp");
    return {};
  }
  DerReader attributes(*signer.unsigned_);
  bool stamped = false;
  while (!attributes.empty()) {
    auto attribute = attributes.expect(der::kSequence, "an unsigned attribute");
    if (!attribute) return std::unexpected(attribute.error());
    DerReader fields(*attribute);
    auto type = fields.expect(der::kOid, "an unsigned attribute");
    if (!type) return std::unexpected(type.error());
    const std::string oid = oid_text(*type);
    if (oid == kNestedSignature) return fail("the signature carries a second, nested signature");
    // Lets through only the first time stamp, and only when one is expected; a second fails here
    // because stamped is set by then.
    if (oid != kRfc3161Timestamp || !expect.timestamp || stamped)
      return fail("the signature carries an unsigned attribute the build did not make: " + oid);
    auto values = fields.expect(der::kSet, "the time stamp");
    if (!values) return std::unexpected(values.error());
    DerReader set(*values);
    auto token = set.next("the time stamp");
    if (!token) return std::unexpected(token.error());
    if (!set.empty()) return fail("the signature carries more than one time stamp");
    // signed_data reads the outer SEQUENCE itself, so it needs the whole element with tag and
    // length, not just the contents.
    if (auto r = check_timestamp(token->whole, signer.signature); !r) return r;
    stamped = true;
  }
  // Reached without a stamp when the attribute field is there but empty.
  if (expect.timestamp && !stamped) return fail("the signature carries no time stamp");
  return {};
}

// The certificate table: one WIN_CERTIFICATE holding a PKCS#7 signature,
// then zeros up to an 8-byte boundary (counted in the entry's length, or
// not), which is where the table ends.
Result<Bytes> read_table(Bytes table) {
  if (table.size() < 8) return fail("the certificate table is too short to hold an entry");
  const uint32_t length = le32(table, 0);
  // The 8-byte entry header is a 4-byte length, which counts the header too, then revision and
  // type, 2 bytes each.
  if (le16(table, 4) != 0x0200 || le16(table, 6) != 0x0002)
    return fail("the certificate table's entry is not a PKCS#7 signature (revision 2, type 2)");
  // Keeps length - 8 from wrapping and the subspan within the table.
  if (length < 8 || length > table.size())
    return fail("the certificate table's entry has a length that does not fit it");
  DerReader reader(table.subspan(8, length - 8));
  auto element = reader.next("the signature");
  if (!element) return std::unexpected(element.error());
  const size_t end = 8 + element->whole.size();
  // The signature's own DER size decides where the table must end. For 1001 bytes of signature,
  // end is 1009, so the table must be 1016 bytes, and the entry's length may be 1009 or, with the
  // padding counted, up to 1016.
  if (table.size() != align8(end) || length > align8(end)) {
    return fail("the certificate table holds " + std::to_string(table.size() - align8(end)) +
                " bytes more than its one signature and the padding");
  }
  if (!std::all_of(table.begin() + static_cast<ptrdiff_t>(end), table.end(),
                   [](unsigned char b) { return b == 0; }))
    return fail("the certificate table's padding is not zeros");
  return element->whole;
}

}  // namespace

Result<> check_signed(Bytes unsigned_file, Bytes signed_file, const SignedExpectations& expect) {
  auto before = layout(unsigned_file, "the unsigned executable");
  if (!before) return std::unexpected(before.error());
  auto after = layout(signed_file, "the signed executable");
  if (!after) return std::unexpected(after.error());
  if (before->table_size != 0 || before->table_offset != 0)
    return fail("the unsigned executable has a certificate table already");
  // With the same positions in both files, the loop below can skip the two fields by the unsigned
  // file's layout alone.
  if (after->checksum_at != before->checksum_at || after->table_entry_at != before->table_entry_at)
    return fail("the signed executable's headers are not the unsigned one's");
  // The same bytes, but for the fields that say where the table is and the
  // checksum that changes with it.
  const size_t length = unsigned_file.size();
  // Must come before the loop, which reads signed_file at every offset below length.
  if (signed_file.size() <= length)
    return fail("the signed executable is not longer than the unsigned one");
  for (size_t at = 0; at < length; at++) {
    const bool field = (at >= before->checksum_at && at < before->checksum_at + 4) ||
                       (at >= before->table_entry_at && at < before->table_entry_at + 8);
    if (!field && signed_file[at] != unsigned_file[at])
      return fail("the signed executable differs from the unsigned one at byte " +
                  std::to_string(at));
  }
  // An unsigned file of 1001 bytes has its table at 1008, one of 1000 bytes at 1000.
  if (after->table_offset != align8(length))
    return fail("the certificate table does not start right after the unsigned executable's bytes");
  if (!std::all_of(signed_file.begin() + static_cast<ptrdiff_t>(length),
                   signed_file.begin() + after->table_offset,
                   [](unsigned char b) { return b == 0; }))
    return fail("the padding before the certificate table is not zeros");
  // Widened before the addition, which in 32 bits could wrap round to a matching size. The
  // equality also keeps the subspan handed to read_table within the file.
  if (size_t{after->table_offset} + after->table_size != signed_file.size())
    return fail("the certificate table does not end the file: " +
                std::to_string(signed_file.size() - after->table_offset - after->table_size) +
                " bytes follow it");
  // Taken over the whole signed file, table included, which is why the comparison above leaves the
  // old value out.
  const uint32_t checksum = pe_checksum(signed_file, after->checksum_at);
  if (le32(signed_file, after->checksum_at) != checksum)
    return fail("the PE checksum is not the signed file's checksum");
  auto signature = read_table(signed_file.subspan(after->table_offset, after->table_size));
  if (!signature) return std::unexpected(signature.error());
  auto data = signed_data(*signature, "the signature");
  if (!data) return std::unexpected(data.error());
  DerElement content{};
  auto infos = signer_infos(*data, "the signature", content);
  if (!infos) return std::unexpected(infos.error());
  auto info = only_signer(*infos, "the signature");
  if (!info) return std::unexpected(info.error());
  auto signer = read_signer(*info, "the signature's signer");
  if (!signer) return std::unexpected(signer.error());
  return check_unsigned(*signer, expect);
}

}  // namespace fenu::release
