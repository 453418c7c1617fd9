/*
 * Checks that a signed Windows executable is the given unsigned one plus an Authenticode signature
 * made as expected. check_signed starts at the outside: it locates the fields that signing changes
 * with pe_layout, compares the other bytes, then checks the certificate table's place, size and
 * padding and the PE checksum. check_signature_blob goes inward from there, through the signed
 * image digest, the certificates, the signer and its attributes, the signature value and the time
 * stamp. The first mismatch ends the check with an error. Later steps rely on bounds that earlier
 * ones established, so their order matters.
 */
#include "release/authenticode.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "release/der.h"
#include "release/signed_data.h"

namespace fenu::release {
namespace {

// Little-endian reads. The caller must first have made sure that the two or four bytes from `at`
// on lie within `b`.
uint32_t le16(Bytes b, size_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }
uint32_t le32(Bytes b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

std::string count(uint64_t n, std::string_view unit) {
  return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

std::string byte_hex(unsigned char value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

// The first byte of `bytes` that is not zero, if any.
std::optional<size_t> first_nonzero(Bytes bytes) {
  const auto at = std::ranges::find_if(bytes, [](unsigned char b) { return b != 0; });
  if (at == bytes.end()) return std::nullopt;
  return static_cast<size_t>(at - bytes.begin());
}

constexpr std::string_view kIndirectData = "1.3.6.1.4.1.311.2.1.4";
constexpr std::string_view kPeImageData = "1.3.6.1.4.1.311.2.1.15";
constexpr std::string_view kStatementType = "1.3.6.1.4.1.311.2.1.11";
constexpr std::string_view kOpusInfo = "1.3.6.1.4.1.311.2.1.12";
constexpr std::string_view kRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";
constexpr std::string_view kNestedSignature = "1.3.6.1.4.1.311.2.4.1";

// The Authenticode digest of the unsigned executable, as the signature of
// the signed one must have it: every byte but the checksum and the
// certificate table's entry, then the zeros that pad it to 8 bytes, before
// the table the signed file appends.
std::string image_digest(const DigestAlgorithm& algorithm, Bytes file, const PeLayout& layout) {
  // At most 7 zeros are needed: a file of 1003 bytes is padded to 1008 with 5.
  static constexpr unsigned char kZeros[8] = {};
  // `layout` must be this file's own, with the table entry past the checksum, or the middle length
  // would wrap. pe_layout puts the entry 64 bytes after the checksum in PE32 and 80 in PE32+,
  // which leaves 60 or 76 bytes between the two skipped fields.
  return digest(
      algorithm,
      {file.first(layout.checksum_at),
       file.subspan(layout.checksum_at + 4, layout.table_entry_at - layout.checksum_at - 4),
       file.subspan(layout.table_entry_at + 8), Bytes(kZeros, align8(file.size()) - file.size())});
}

// SpcPeImageData: its flags and, optionally, a link ([0]) to the file it
// once named, each of its one form.
Result<> read_image_data(const DerElement& element) {
  const std::string what = "the signature's image data";
  if (auto r = require_tag(element, der::kSequence, what); !r) return r;
  DerReader fields(element);
  auto flags = fields.expect(der::kBitString, what + "'s flags");
  if (!flags) return error_of(flags);
  if (auto r = bit_string_value(*flags, what + "'s flags"); !r) return r;
  auto file = fields.optional(der::context(0), what + "'s file");
  if (!file) return error_of(file);
  if (*file) {
    DerReader link_reader(**file);
    auto link = link_reader.next(what + "'s file link");
    if (!link) return error_of(link);
    if (auto r = link_reader.end(what + "'s file"); !r) return r;
    // The link is a choice told by its tag: [0] a URL, [1] a moniker, [2] a file name. For the
    // first two the tag is all that is looked at here.
    if (link->tag == der::context(2)) {  // a file name: [2] EXPLICIT SpcString
      DerReader string_reader(*link);
      auto text = string_reader.next(what + "'s file name");
      if (!text) return error_of(text);
      // SpcString's two forms are implicitly tagged strings, so [0] or [1] stands in place of a
      // string type's own tag.
      if (text->tag != der::context_primitive(0) && text->tag != der::context_primitive(1))
        return fail(what + "'s file name " + at_byte(text->offset) + " is " + tag_name(text->tag) +
                    ", not a string");
      if (auto r = string_reader.end(what + "'s file name"); !r) return r;
    } else if (link->tag != der::context_primitive(0) && link->tag != der::context(1)) {
      return fail(what + "'s file link " + at_byte(link->offset) + " is " + tag_name(link->tag) +
                  ", not a URL, moniker or file");
    }
  }
  return fields.end(what);
}

// SpcIndirectDataContent: image data, then the digest it is signed by,
// which must be the unsigned executable's.
Result<> check_indirect_data(const DerElement& content, Bytes unsigned_file,
                             const PeLayout& layout) {
  const std::string what = "the signature's content";
  if (auto r = require_tag(content, der::kSequence, what); !r) return r;
  DerReader fields(content);
  auto data = fields.expect(der::kSequence, what + "'s data");
  if (!data) return error_of(data);
  DerReader data_fields(*data);
  auto type = read_oid(data_fields, what + "'s data type");
  if (!type) return error_of(type);
  if (*type != kPeImageData)
    return fail(what + " " + at_byte(data->offset) + " is of " + *type + ", not of a PE image (" +
                std::string(kPeImageData) + ")");
  auto image = data_fields.next(what + "'s image data");
  if (!image) return error_of(image);
  if (auto r = read_image_data(*image); !r) return r;
  if (auto r = data_fields.end(what + "'s data"); !r) return r;

  auto info = fields.expect(der::kSequence, what + "'s digest");
  if (!info) return error_of(info);
  if (auto r = fields.end(what); !r) return r;
  DerReader info_fields(*info);
  auto algorithm = read_algorithm(info_fields, what + "'s digest algorithm");
  if (!algorithm) return error_of(algorithm);
  auto digest_algorithm_used = digest_of(*algorithm, what + "'s digest algorithm");
  if (!digest_algorithm_used) return error_of(digest_algorithm_used);
  auto hashed = info_fields.expect(der::kOctetString, what + "'s digest");
  if (!hashed) return error_of(hashed);
  if (auto r = info_fields.end(what + "'s digest"); !r) return r;
  // The algorithm is the one the signature names. check_signed has by now found the two files
  // alike outside the fields this digest leaves out.
  const std::string expected = image_digest(**digest_algorithm_used, unsigned_file, layout);
  if (!std::ranges::equal(bytes_of(expected), hashed->contents))
    return fail("the signature is of another file: it signs an image whose " +
                std::string((*digest_algorithm_used)->name) + " is " + hex(hashed->contents) + " " +
                at_byte(hashed->offset) + ", and the unsigned executable's is " +
                hex(bytes_of(expected)));
  return {};
}

// The certificates the signature carries: those the build signs with, each
// once, and no other.
Result<> check_certificates(const SignedData& data, const SignedExpectations& expect) {
  // One mark for each expected certificate. A match needs an unmarked one, so a certificate
  // carried twice fails on its second turn unless it is also expected twice.
  std::vector<bool> seen(expect.certificates.size(), false);
  for (size_t n = 0; n < data.certificates.size(); n++) {
    const DerElement& carried = data.certificates[n];
    size_t found = expect.certificates.size();
    for (size_t i = 0; i < expect.certificates.size(); i++)
      if (!seen[i] && std::ranges::equal(carried.whole, bytes_of(expect.certificates[i])))
        found = i;
    if (found == expect.certificates.size())
      return fail("the signature carries a certificate the build did not sign with: its " +
                  std::to_string(n + 1) +
                  (n == 0   ? "st"
                   : n == 1 ? "nd"
                   : n == 2 ? "rd"
                            : "th") +
                  ", " + count(carried.whole.size(), "byte") + " " + at_byte(carried.offset));
    seen[found] = true;
  }
  // Each carried certificate has marked one expected certificate by now, so whatever is unmarked
  // was not carried.
  for (size_t i = 0; i < seen.size(); i++)
    if (!seen[i])
      return fail("the signature lacks certificate " + std::to_string(i + 1) +
                  " of those the build signs with");
  return {};
}

// The signed attributes Authenticode's signer makes: the content's type
// and digest, the signing time, the statement type and the program's
// description; each of its one form.
Result<> check_signed_attributes(const SignerInfo& signer, Bytes content) {
  const std::string what = "the signature's signer";
  if (auto r = check_content_attributes(signer, kIndirectData, content, what); !r) return r;
  for (const Attribute& attribute : signer.signed_attributes) {
    const std::string name = what + "'s signed attribute " + attribute.oid;
    // These two are left to check_content_attributes above, which is given the expected type and
    // the content.
    if (attribute.oid == oid::kContentType || attribute.oid == oid::kMessageDigest) continue;
    auto value = single_value(attribute, name);
    if (!value) return error_of(value);
    if (attribute.oid == oid::kSigningTime) {
      auto time =
          value->tag == der::kUtcTime ? utc_time(*value, name) : generalized_time(*value, name);
      if (!time) return error_of(time);
    } else if (attribute.oid == kStatementType) {
      if (value->tag != der::kSequence)
        return fail(name + " " + at_byte(value->offset) + " is not a SEQUENCE");
      DerReader purposes(*value);
      // A list of object identifiers. Each must read as one, but which they are is not compared.
      while (!purposes.empty()) {
        if (auto r = read_oid(purposes, name); !r) return error_of(r);
      }
    } else if (attribute.oid == kOpusInfo) {
      if (value->tag != der::kSequence)
        return fail(name + " " + at_byte(value->offset) + " is not a SEQUENCE");
      DerReader parts(*value);
      // The description has two optional fields, [0] and then [1], each a wrapper around a single
      // element whose contents are not examined.
      for (unsigned n = 0; n < 2; n++) {
        auto part = parts.optional(der::context(n), name);
        if (!part) return error_of(part);
        if (*part) {
          DerReader inner(**part);
          if (auto r = inner.next(name); !r) return error_of(r);
          if (auto r = inner.end(name); !r) return r;
        }
      }
      if (auto r = parts.end(name); !r) return r;
    } else {
      // An unknown attribute is an error and is not skipped, so a new one from the signer needs a
      // branch of its own here.
      return fail(what + "'s signed attributes hold " + attribute.oid + " " +
                  at_byte(attribute.whole.offset) + ", which the build's signer does not make");
    }
  }
  return {};
}

// The unsigned attributes: with a time stamp expected, exactly one, an RFC
// 3161 time stamp holding one token of this signature; else none at all.
Result<> check_unsigned(const SignerInfo& signer, const SignedExpectations& expect) {
  const std::string what = "the signature's signer";
  if (!signer.unsigned_attributes_whole) {
    if (expect.timestamp) return fail("the signature carries no time stamp");
    return {};
  }
  for (const Attribute& attribute : signer.unsigned_attributes) {
    if (attribute.oid == kNestedSignature)
      return fail("the signature carries a second, nested signature " +
                  at_byte(attribute.whole.offset));
    // With no time stamp expected, even a time stamp is refused here. Past this loop each
    // attribute is an RFC 3161 one.
    if (attribute.oid != kRfc3161Timestamp || !expect.timestamp)
      return fail("the signature carries an unsigned attribute the build did not make: " +
                  attribute.oid + " " + at_byte(attribute.whole.offset));
  }
  // The one time stamp: no type is there twice (read_signed_data).
  const Attribute& stamp = signer.unsigned_attributes[0];
  if (stamp.values.size() != 1)
    return fail("the signature's time stamp " + at_byte(stamp.whole.offset) + " holds " +
                count(stamp.values.size(), "token") + " (a second " +
                at_byte(stamp.values[1].offset) + "), where it holds one");
  // The token stamps the signature value, not the executable: what it must cover is the bytes of
  // signer.signature.
  return check_timestamp(stamp.values[0], signer.signature.contents, expect.timestamp_roots);
}

// The signature (a ContentInfo) of the unsigned executable, at `offset` of
// the signed file.
Result<> check_signature_blob(Bytes blob, size_t offset, Bytes unsigned_file,
                              const PeLayout& layout, const SignedExpectations& expect) {
  auto data = read_signed_data(blob, offset, "the signature");
  if (!data) return error_of(data);
  if (data->version != 1)
    return fail("the signature is of version " + std::to_string(data->version) +
                ", where Authenticode's is of version 1");
  if (data->content_type != kIndirectData)
    return fail("the signature signs " + data->content_type +
                ", not Authenticode's indirect data (" + std::string(kIndirectData) + ")");
  // Three links tie the signature to the executable: the content holds the image's digest, a
  // signed attribute holds the content's digest, and the publisher's key signs those attributes.
  // They are checked in that order from here on, and dropping one would break the tie.
  if (auto r = check_indirect_data(data->content, unsigned_file, layout); !r) return r;
  if (auto r = check_certificates(*data, expect); !r) return r;
  const SignerInfo& signer = data->signer;
  // In CMS, version 1 goes with a signer named by issuer and serial number, which is a SEQUENCE; a
  // signer named by key identifier is of version 3 and has another tag.
  if (signer.version != 1 || signer.id.tag != der::kSequence)
    return fail("the signature's signer " + at_byte(signer.whole.offset) + " is of version " +
                std::to_string(signer.version) +
                ", where Authenticode's names its certificate by issuer and serial number");
  // check_certificates accepts an empty list when the signature carries none, so this guard is
  // what makes the index 0 below valid.
  if (expect.certificates.empty()) return fail("no certificate is given to check the signer by");
  // The publisher's certificate must be the first of those expected; the others are matched in
  // check_certificates alone.
  auto publisher =
      Certificate::parse(bytes_of(expect.certificates[0]), "the publisher's certificate");
  if (!publisher) return error_of(publisher);
  if (!names_certificate(signer, *publisher))
    return fail("the signature's signer " + at_byte(signer.id.offset) +
                " is not the publisher's certificate (" + publisher->subject() + ")");
  // What the signer signs is the content's value, without its own tag and
  // length.
  if (auto r = check_signed_attributes(signer, data->content.contents); !r) return r;
  if (auto r = check_signature(signer, *publisher, "the signature's signer"); !r) return r;
  return check_unsigned(signer, expect);
}

}  // namespace

// Follows the headers from the MZ header to the optional header and returns where the checksum and
// the certificate table's entry lie, with the offset and size that entry holds. Each read comes
// after the size check that covers it; the values in the entry are returned unchecked, and
// check_signed compares them.
Result<PeLayout> pe_layout(Bytes file, std::string_view what) {
  const auto bad = [&](std::string_view why) {
    return fail(std::string(what) + " is not a PE file the check reads: " + std::string(why));
  };
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return bad("no MZ header");
  const size_t pe = le32(file, 60);
  // 24 is the 4-byte signature and the 20-byte file header after it. The file has at least 64
  // bytes here, so the subtraction cannot wrap. 0x4550 is "PE" and two zeros, read little-endian.
  if (pe > file.size() - 24 || le32(file, pe) != 0x4550) return bad("no PE signature");
  const size_t optional_at = pe + 24;
  const size_t optional_size = le16(file, pe + 20);
  if (optional_size < 2 || optional_at + optional_size > file.size()) return bad("truncated");
  const uint32_t magic = le16(file, optional_at);
  if (magic != 0x10b && magic != 0x20b) return bad("an optional header of neither PE32 nor PE32+");
  // The data directories start 16 bytes later in PE32+, and their count is the 4 bytes just before
  // them in both forms.
  const size_t directories_at = optional_at + (magic == 0x20b ? 112 : 96);
  const size_t count_at = directories_at - 4;
  constexpr size_t kCertificateTable = 4;
  // The entry must lie within the optional header and also be counted. A PE32 header needs 96 + 40
  // = 136 bytes for that, a PE32+ one 152, and either a count of at least 5.
  if (directories_at + 8 * (kCertificateTable + 1) > optional_at + optional_size ||
      le32(file, count_at) <= kCertificateTable)
    return bad("no certificate table entry");
  const size_t entry = directories_at + 8 * kCertificateTable;
  return PeLayout{optional_at + 64, entry, le32(file, entry), le32(file, entry + 4)};
}

// Adds the file up as 16-bit little-endian words, with the checksum field left out, folds carries
// back into the low 16 bits, and adds the file's length at the end.
uint32_t pe_checksum(Bytes file, size_t checksum_at) {
  uint64_t sum = 0;
  for (size_t at = 0; at < file.size(); at += 2) {
    if (at == checksum_at || at == checksum_at + 2) continue;
    // The last byte of a file of odd length counts as a word whose high byte is zero.
    sum += at + 1 < file.size() ? le16(file, at) : file[at];
    // A carry is added back at the bottom: 0xffff + 0x0002 = 0x10001 becomes 0x0002. Folding at
    // each step keeps the sum within 16 bits.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

Result<> check_signed(Bytes unsigned_file, Bytes signed_file, const SignedExpectations& expect) {
  auto before = pe_layout(unsigned_file, "the unsigned executable");
  if (!before) return error_of(before);
  auto after = pe_layout(signed_file, "the signed executable");
  if (!after) return error_of(after);
  if (before->table_size != 0 || before->table_offset != 0)
    return fail("the unsigned executable has a certificate table already");
  if (after->checksum_at != before->checksum_at || after->table_entry_at != before->table_entry_at)
    return fail("the signed executable's headers are not the unsigned one's");
  // The same bytes, but for the fields that say where the table is and the
  // checksum that changes with it.
  const size_t length = unsigned_file.size();
  const size_t size = signed_file.size();
  // Also keeps the loop below from reading past the end of the signed file.
  if (size <= length)
    return fail("the signed executable (" + count(size, "byte") +
                ") is not longer than the unsigned one (" + count(length, "byte") + ")");
  // The 4 and 8 bytes passed over are the ones image_digest leaves out. They are accounted for
  // further down, by the table's place and size and by the recomputed checksum.
  for (size_t at = 0; at < length; at++) {
    const bool field = (at >= before->checksum_at && at < before->checksum_at + 4) ||
                       (at >= before->table_entry_at && at < before->table_entry_at + 8);
    if (!field && signed_file[at] != unsigned_file[at])
      return fail("the signed executable differs from the unsigned one at byte " +
                  std::to_string(at));
  }
  const size_t start = align8(length);
  if (after->table_offset != start)
    return fail("the certificate table starts at byte " + std::to_string(after->table_offset) +
                ", where it starts right after the unsigned executable's " + count(length, "byte") +
                " and their padding to 8 bytes, at byte " + std::to_string(start));
  // The padding may be cut short: with 1003 unsigned bytes the table starts at 1008, and a signed
  // file of 1005 is longer than the unsigned one yet ends before it. Past this test the subspans
  // up to and from `start` are in range.
  if (start > size)
    return fail("the signed executable ends at byte " + std::to_string(size) +
                ", in the padding before its certificate table, which starts at byte " +
                std::to_string(start));
  if (auto at = first_nonzero(signed_file.subspan(length, start - length)))
    return fail("the padding before the certificate table is not zeros: byte " +
                std::to_string(length + *at) + " is " + byte_hex(signed_file[length + *at]));
  // Summed in 64 bits, so that a large table_size cannot wrap round to a small end.
  const uint64_t end = uint64_t{start} + after->table_size;
  if (end > size)
    return fail("the certificate table's entry says it is " + count(after->table_size, "byte") +
                " from byte " + std::to_string(start) + ", " + count(end - size, "byte") +
                " past the end of the file (" + count(size, "byte") + ")");
  // With both tests passed the table ends exactly where the file does, so the subspan from `start`
  // below is the table as its entry describes it.
  if (end < size)
    return fail("the certificate table does not end the file: " + count(size - end, "byte") +
                (size - end == 1 ? " follows" : " follow") + " it, from byte " +
                std::to_string(end));
  const uint32_t checksum = pe_checksum(signed_file, after->checksum_at);
  if (le32(signed_file, after->checksum_at) != checksum)
    return fail("the PE checksum is not the signed file's checksum");

  // One WIN_CERTIFICATE, holding a PKCS#7 signature and the zeros that pad
  // it to 8 bytes, which its length counts, as the table's does.
  const Bytes table = signed_file.subspan(start);
  if (table.size() < 8)
    return fail("the certificate table is " + count(table.size(), "byte") +
                ", too short to hold an entry");
  if (le16(table, 4) != 0x0200 || le16(table, 6) != 0x0002)
    return fail("the certificate table's entry is not a PKCS#7 signature (revision 2, type 2)");
  if (le32(table, 0) != table.size())
    return fail("the certificate table's entry says it is " + count(le32(table, 0), "byte") +
                ", and the table is " + count(table.size(), "byte") +
                ": one entry, which is the whole table");
  DerReader reader(table.subspan(8), start + 8);
  auto signature = reader.next("the signature");
  if (!signature) return error_of(signature);
  // A signature of 1501 bytes makes 1509 with the 8 before it, so the table must be 1512 long and
  // end in 3 zeros.
  const size_t padded = align8(8 + signature->whole.size());
  if (table.size() > padded)
    return fail("the certificate table holds " + count(table.size() - padded, "byte") +
                " more than its one signature and the padding");
  if (table.size() < padded)
    return fail("the certificate table ends " + count(padded - table.size(), "byte") +
                " short of the padding to 8 bytes after its signature");
  const Bytes padding = table.subspan(8 + signature->whole.size());
  // The padding ends the file, so counting back from `size` gives the byte's position in it.
  if (auto at = first_nonzero(padding))
    return fail("the certificate table's padding is not zeros: byte " +
                std::to_string(size - padding.size() + *at) + " is " + byte_hex(padding[*at]));
  return check_signature_blob(signature->whole, start + 8, unsigned_file, *before, expect);
}

}  // namespace fenu::release
