// The signature check against real signed executables, made once for the
// run by release/signed_samples.sh (osslsigncode, throwaway certificates,
// a local time-stamping service), and against what each becomes with one
// thing changed: an element of its signature added, removed, repeated,
// retagged or re-encoded, which must fail the check whatever it is, and
// the named faults signatures have been fooled by, each with what the
// check must say. The samples are taken apart into a tree of DER elements
// and put together again as a signer would, so that a mutant fails only for
// what was changed (the checksum, lengths and table entry made right).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "release/authenticode.h"
#include "release/crypto.h"
#include "release/der.h"
#include "testutil/testutil.h"

namespace fenu::release {
namespace {

// main sets this before RUN_ALL_TESTS and sample() reads it, so nothing may call sample() while
// globals are still being built.
std::string g_samples;  // what signed_samples.sh wrote

// Reads each file once and keeps it for the run. The reference stays good as further files are
// added, since a std::map does not move its entries; callers that change a sample must copy it
// first.
const std::string& sample(const std::string& name) {
  static std::map<std::string, std::string> files;
  auto [at, added] = files.try_emplace(name);
  if (added) at->second = testing::read_file(g_samples + "/" + name);
  return at->second;
}

// --- Files as a signer puts them together -------------------------------

void put_le32(std::string& file, size_t at, uint32_t value) {
  // Overwrites four bytes already there, lowest first, and never grows the string: 1032 (0x0408)
  // is written 08 04 00 00. The caller sees to it that at + 4 is within the file.
  for (int i = 0; i < 4; i++) file[at + i] = static_cast<char>(value >> (8 * i));
}

// Rounds up to a multiple of 8, leaving one as it is: 1029 + 7 = 1036, whose low three bits
// cleared give 1032; 1032 + 7 = 1039 gives 1032 again.
size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

// A file that does not parse fails the test but does not stop it: the caller goes on with a layout
// of zeros.
PeLayout layout_of(const std::string& file) {
  auto layout = pe_layout(bytes_of(file), "a sample");
  if (!layout) {
    ADD_FAILURE() << layout.error().message;
    return {};
  }
  return *layout;
}

// The field itself is left out of the sum, so what it held before does not matter. Every other
// change to the file must come before this call, or the checksum is stale again.
void fix_checksum(std::string& file) {
  const PeLayout layout = layout_of(file);
  put_le32(file, layout.checksum_at, pe_checksum(bytes_of(file), layout.checksum_at));
}

// The signature a signed sample carries: its certificate table's one DER
// element.
std::string signature_of(const std::string& signed_file) {
  const PeLayout layout = layout_of(signed_file);
  // The 8 bytes skipped are the WIN_CERTIFICATE header: length (4), revision (2) and type (2). The
  // reader is given everything to the end of the file, but takes one element by its own length, so
  // the zero padding after it is not part of the result.
  DerReader reader(bytes_of(signed_file).subspan(layout.table_offset + 8), 0);
  auto element = reader.next("the sample's signature");
  if (!element) {
    ADD_FAILURE() << element.error().message;
    return "";
  }
  return std::string(reinterpret_cast<const char*>(element->whole.data()), element->whole.size());
}

// `unsigned_file` signed with `signature`: padded to 8 bytes, then one
// WIN_CERTIFICATE holding it and its padding, the table's entry and the
// checksum made to fit.
std::string assemble(const std::string& unsigned_file, const std::string& signature) {
  // An image of 1029 bytes gets 3 zeros here; one already a multiple of 8 gets none.
  std::string file =
      unsigned_file + std::string(align8(unsigned_file.size()) - unsigned_file.size(), '\0');
  const size_t table_at = file.size();
  // Counts header, signature and padding: a signature of 100 bytes makes 108, rounded to 112, so 4
  // bytes of padding. The same number goes into the table's own length and into the directory
  // entry, which must agree.
  const size_t table_size = align8(8 + signature.size());
  std::string table(8, '\0');
  put_le32(table, 0, static_cast<uint32_t>(table_size));
  // Both fields are little-endian: bytes 4 and 5 are the revision, so its 2 is in the high byte,
  // and bytes 6 and 7 the type, so its 2 is in the low one.
  table[5] = 0x02;  // revision 2 (0x0200)
  table[6] = 0x02;  // PKCS#7 (0x0002)
  table += signature;
  table.resize(table_size, '\0');
  file += table;
  // The unsigned file's offsets serve for the signed one too, since bytes were only added after
  // its end and the headers have not moved.
  const PeLayout layout = layout_of(unsigned_file);
  put_le32(file, layout.table_entry_at, static_cast<uint32_t>(table_at));
  put_le32(file, layout.table_entry_at + 4, static_cast<uint32_t>(table_size));
  // Last, because the checksum covers the table and the directory entry just written.
  fix_checksum(file);
  return file;
}

// --- DER elements as a tree ----------------------------------------------

struct Node {
  // The whole identifier byte, class and constructed bit included: 0x30 for a SEQUENCE, 0xa0 for a
  // constructed [0].
  uint8_t tag = 0;
  std::string contents;  // where `children` were not read from it
  // Written only where `parsed` is set, and then `contents` is ignored; otherwise `contents` is
  // written and these are ignored. A change made to the one not in use has no effect on the
  // encoding.
  std::vector<Node> children;
  bool parsed = false;         // contents read as children
  // Concerns this element's length alone, and has no effect where `indefinite` is set.
  int extra_length_bytes = 0;  // its length in that many more bytes than it takes
  bool indefinite = false;     // its length indefinite, as BER has it
};

std::string encode(const Node& node);

// A length as DER writes it, or in `extra` bytes more (the long form, led by
// zeros).
std::string length_bytes(size_t length, int extra) {
  // With no extra bytes, 5 is 05 and 200 is 81 c8. With one, 5 is 81 05 and 200 is 82 00 c8.
  if (length < 0x80 && extra == 0) return std::string(1, static_cast<char>(length));
  std::string digits;
  // Takes the lowest byte first and puts each before the last, so the digits end up highest first.
  // A length of 0 leaves none, which the short-length branch below makes good.
  for (size_t n = length; n != 0; n >>= 8)
    digits.insert(digits.begin(), static_cast<char>(n & 0xff));
  if (length < 0x80) {  // the long form is one byte more already
    digits.assign(1, static_cast<char>(length));
    extra--;
  }
  digits.insert(0, static_cast<size_t>(extra), '\0');
  // The first byte holds the count of length bytes that follow, the added zeros among them, under
  // the top bit that marks the long form.
  return std::string(1, static_cast<char>(0x80 | digits.size())) + digits;
}

// Lengths are worked out from the children upwards at each call, never stored. So a change deep in
// the tree gives every element around it a length that fits, and only the change itself is left to
// be refused.
std::string encode(const Node& node) {
  std::string contents = node.contents;
  if (node.parsed) {
    contents.clear();
    for (const Node& child : node.children) contents += encode(child);
  }
  // The length byte 0x80 says that the contents run to an end marker of two zero bytes. The
  // elements around this one keep definite lengths, which count the marker.
  if (node.indefinite)
    return std::string(1, static_cast<char>(node.tag)) + '\x80' + contents + std::string(2, '\0');
  return std::string(1, static_cast<char>(node.tag)) +
         length_bytes(contents.size(), node.extra_length_bytes) + contents;
}

// The elements `bytes` hold, where they are DER and nothing else.
std::optional<std::vector<Node>> parse_all(std::string_view bytes);

// Takes the first element off the front of `bytes`. On failure `bytes` is left as it was. It and
// parse_all call each other, one level of nesting at a time.
std::optional<Node> parse_one(std::string_view& bytes) {
  DerReader reader(bytes_of(bytes), 0);
  auto element = reader.next("");
  if (!element) return std::nullopt;
  Node node;
  node.tag = element->tag;
  node.contents.assign(reinterpret_cast<const char*>(element->contents.data()),
                       element->contents.size());
  // Constructed elements, and OCTET STRINGs holding DER (a time stamp's
  // TSTInfo), are read as their elements, where they read back the same.
  if ((node.tag & 0x20) ||
      (node.tag == 0x04 && !node.contents.empty() && node.contents[0] == 0x30)) {
    // Contents that are not elements to their last byte leave the node a leaf. That is how an
    // OCTET STRING that merely happens to begin with 0x30 stays as it is.
    if (auto children = parse_all(node.contents)) {
      Node parsed = node;
      parsed.children = std::move(*children);
      parsed.parsed = true;
      // Ensures that a tree nobody changed encodes to the very bytes it was read from. The
      // comparison relies on `bytes` still starting at this element, so the prefix may be removed
      // only afterwards.
      if (encode(parsed) == std::string(bytes.substr(0, element->whole.size())))
        node = std::move(parsed);
    }
  }
  bytes.remove_prefix(element->whole.size());
  return node;
}

// All or nothing: one element that cannot be read gives up the whole list. Empty input is an empty
// list, not a failure, so a constructed element with no contents counts as parsed, with no
// children.
std::optional<std::vector<Node>> parse_all(std::string_view bytes) {
  std::vector<Node> nodes;
  while (!bytes.empty()) {
    auto node = parse_one(bytes);
    if (!node) return std::nullopt;
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// For input that must be exactly one element. Anything else fails the test without stopping it,
// and the caller gets the first element, or an empty Node where there was none.
Node parse(const std::string& whole) {
  std::string_view rest = whole;
  auto node = parse_one(rest);
  EXPECT_TRUE(node && rest.empty()) << "a sample's signature is not one DER element";
  return node ? *node : Node{};
}

// Not parsed, so the contents go out untouched whatever the tag says. This lets a case put
// arbitrary bytes inside a SEQUENCE (0x30) whose own length is right.
Node leaf(uint8_t tag, std::string contents) {
  return Node{tag, std::move(contents), {}, false, 0, false};
}

// Needs at least two arcs, and digits and dots only, neither of which it checks.
// 1.3.6.1.4.1.311.3.3.1 becomes 2b 06 01 04 01 82 37 03 03 01.
std::string oid_contents(std::string_view dotted) {
  std::vector<uint64_t> arcs;
  uint64_t arc = 0;
  for (const char c : dotted) {
    if (c == '.') {
      arcs.push_back(arc);
      arc = 0;
    } else {
      arc = arc * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  arcs.push_back(arc);
  // The first two arcs share one number, 40 times the first plus the second: 1.3 gives 43 (0x2b),
  // and 1.2 gives 42 (0x2a). The loop therefore starts at the second.
  arcs[1] += 40 * arcs[0];
  std::string out;
  for (size_t i = 1; i < arcs.size(); i++) {
    // Seven bits to a byte, with the top bit set on all but the last. 311 is 2 * 128 + 55, so 82
    // 37. In the time-stamp identifier that 82 is at index 5, which is where the case with a
    // padded arc puts its 0x80.
    std::string bytes(1, static_cast<char>(arcs[i] & 0x7f));
    for (uint64_t v = arcs[i] >> 7; v != 0; v >>= 7)
      bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7f)));
    out += bytes;
  }
  return out;
}

// Where things are in a signature's tree: ContentInfo { type, [0] {
// SignedData { version, digest algorithms, content, [0] certificates,
// signers } } }; SignerInfo { version, certificate, digest algorithm, [0]
// signed attributes, signature algorithm, signature, [1] unsigned }.
Node& signed_data(Node& content_info) { return content_info.children.at(1).children.at(0); }
// Looks at direct children only and gives the first match, so it suits tags that occur once at
// their level, such as 0x04 in a SignerInfo, which is its signature.
Node& child(Node& node, uint8_t tag) {
  for (Node& c : node.children)
    if (c.tag == tag) return c;
  ADD_FAILURE() << "no element of tag " << int{tag};
  // A reference has to refer to something, so the caller gets the node it asked about. What it
  // then changes is the wrong element, but the test has failed already.
  return node;
}
// Found by position, not tag: the digest algorithms are a SET (0x31) as well and come earlier, so
// a search by tag would give those. The optional fields before it also mean that its index is not
// fixed.
Node& signers(Node& data) { return data.children.back(); }
Node& signer(Node& data) { return signers(data).children.at(0); }
// Takes a SignedData, as signers() and signer() do, so it serves the signature and the time
// stamp's token alike. The accessors below start from the signature's root instead.
Node& certificates(Node& data) { return child(data, 0xa0); }
Node& unsigned_attributes(Node& root) { return child(signer(signed_data(root)), 0xa1); }
Node& stamp_attribute(Node& root) { return unsigned_attributes(root).children.at(0); }
// An attribute is an identifier and then a SET of values, so this is the first value. It is itself
// a ContentInfo, which is why signed_data() can be applied to it in turn.
Node& token(Node& root) { return stamp_attribute(root).children.at(1).children.at(0); }
Node& token_data(Node& root) { return signed_data(token(root)); }

// --- Samples and what the check is told of them ---------------------------

struct Sample {
  // These are names only, within g_samples. The constants below can thus be built before main has
  // made the files, which are read when a test first asks for them.
  std::string unsigned_name;
  std::string signed_name;
  std::string certificates;  // the PEM file the signer was given
  // What the check is told to expect, which need not be what the file carries: some cases below
  // set it against the file on purpose.
  bool timestamp;
  std::string timestamp_roots;  // a PEM file, or none
};
const Sample kPlain{"a.exe", "a-signed.exe", "publisher.pem", false, ""};
const Sample kStamped{"a.exe", "a-stamped.exe", "publisher.pem", true, "tsa.pem"};
// The same file as kStamped, checked with no roots for the time stamp's signer to chain to.
const Sample kStampedNoRoots{"a.exe", "a-stamped.exe", "publisher.pem", true, ""};
const Sample kChain{"b.exe", "b-chain.exe", "chain.pem", false, ""};

std::vector<std::string> pem(const std::string& name) {
  auto certificates = pem_certificates(sample(name), name);
  if (!certificates) {
    ADD_FAILURE() << certificates.error().message;
    return {};
  }
  return *certificates;
}

// Built anew at each call, so a test may alter its copy. The order of the PEM file is kept, and it
// matters: the first certificate is taken as the publisher's.
SignedExpectations expectations(const Sample& s) {
  SignedExpectations expect;
  expect.certificates = pem(s.certificates);
  expect.timestamp = s.timestamp;
  if (!s.timestamp_roots.empty()) {
    for (const std::string& der : pem(s.timestamp_roots)) {
      auto root = Certificate::parse(bytes_of(der), s.timestamp_roots);
      if (root) expect.timestamp_roots.certificates.push_back(*root);
    }
    // The refusal names the roots by this, as in "does not verify against other.pem".
    expect.timestamp_roots.name = s.timestamp_roots;
  }
  return expect;
}

// The signed file is copied to memory of its own size, so that a read past
// its end is one the sanitizers see.
Result<> check(const Sample& s, const std::string& signed_file, const SignedExpectations& expect) {
  const std::vector<unsigned char> exact(signed_file.begin(), signed_file.end());
  return check_signed(bytes_of(sample(s.unsigned_name)), exact, expect);
}
Result<> check(const Sample& s, const std::string& signed_file) {
  return check(s, signed_file, expectations(s));
}

// A refusal is one line, and names no count that wrapped below zero.
void expect_well_formed(const std::string& message) {
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  // These are the first digits of 2^64 - 1, 18446744073709551615, which is what a 64-bit count of
  // -1 prints as. The 14 digits match any count from -1 down to -551616.
  EXPECT_EQ(message.find("18446744073709"), std::string::npos) << message;
}

// --- The tests -------------------------------------------------------------

TEST(CheckSigned, SignaturesAsTheBuildMakesThemPass) {
  struct Case {
    const char* what;
    Sample sample;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"signed", kPlain},
           {"time-stamped, its signer chained to the service's certificate", kStamped},
           {"time-stamped, no roots given", kStampedNoRoots},
           {"PE32, by an ECDSA publisher with its root", kChain},
       }) {
    SCOPED_TRACE(c.what);
    const std::string& signed_file = sample(c.sample.signed_name);
    auto r = check(c.sample, signed_file);
    EXPECT_TRUE(r) << r.error().message;
    // The test's own taking apart and putting together gives the same file.
    const std::string signature = signature_of(signed_file);
    // The refusals in the other tests rest on this: if taking apart and encoding changed a byte by
    // themselves, a mutant could be refused for that and not for what was done to it.
    EXPECT_EQ(encode(parse(signature)), signature);
    // The same for the padding, the table's header, its directory entry and the checksum, which
    // have to come out as the signer wrote them.
    EXPECT_EQ(assemble(sample(c.sample.unsigned_name), signature), signed_file);
  }
}

// Each way a signature has been made to carry more than the build made, or
// other than it, or to say so in a form a verifier reads otherwise.
TEST(CheckSigned, RefusesWhatTheSignerDidNotMake) {
  // The same bytes in each run: 0b, 30, 55 and so on, 37 further each time. As 37 is odd, all 256
  // values occur before the sequence repeats.
  const std::string junk = [] {
    std::string bytes;
    for (int i = 0; i < 2700; i++) bytes += static_cast<char>((i * 37 + 11) & 0xff);
    return bytes;
  }();
  // Encodes as 05 00, hence the "2 bytes after the end" in the messages of the cases that add it.
  const Node null = leaf(0x05, "");
  const std::string other_certificate = pem("other.pem").at(0);
  // `change` edits a freshly parsed tree in place. `says` need only occur somewhere in the
  // message, so most cases stop short of the byte offset, which depends on the sample.
  struct Case {
    const char* what;
    Sample sample;
    std::function<void(Node&)> change;
    const char* says;
  };
  // Offsets in messages count from the start of the file. The one spelled out, 1059, is the
  // table's start at 1032, 8 bytes of its header, 4 of ContentInfo's tag and length, 11 of its
  // type and 4 of the [0]'s tag and length.
  const std::vector<Case> cases = {
      {"an extra certificate of 2.7 KB of arbitrary data", kPlain,
       [&](Node& root) { certificates(signed_data(root)).children.push_back(leaf(0x30, junk)); },
       "the signature carries a certificate the build did not sign with: its 2nd"},
      {"600 raw bytes inside the certificates [0]", kPlain,
       [&](Node& root) {
         Node& list = certificates(signed_data(root));
         // The genuine certificate stays in front, so that the reader gets past it and the fault
         // is found at the second.
         list.contents = encode(list.children.at(0)) + junk.substr(0, 600);
         // Raw bytes cannot be held as children. Without this, encode would write the old children
         // and the change would be lost.
         list.parsed = false;
       },
       "the signature's certificate 2 at byte"},
      {"revocation lists ([1])", kPlain,
       [&](Node& root) {
         auto& fields = signed_data(root).children;
         // Put before the last field, since signers() and the SignedData layout both have the
         // signers at the end.
         fields.insert(fields.end() - 1, Node{0xa1, "", {leaf(0x30, "crl")}, true, 0, false});
       },
       "the signature carries certificate revocation lists ([1])"},
      {"an element after SignedData inside ContentInfo's [0]", kPlain,
       [&](Node& root) { root.children.at(1).children.push_back(null); },
       "2 bytes after the end of the signature's [0]"},
      {"an element after ContentInfo's [0]", kPlain,
       [&](Node& root) { root.children.push_back(null); },
       "2 bytes after the end of the signature,"},
      {"another program's signature, transplanted", kPlain,
       [&](Node& root) { root = parse(signature_of(sample("c-signed.exe"))); },
       "the signature is of another file: it signs an image whose SHA-256 is"},
      {"a second signer", kPlain,
       [&](Node& root) {
         // The element added belongs to the vector it is added to. push_back allows that, even
         // where it has to move to larger storage.
         signers(signed_data(root)).children.push_back(signer(signed_data(root)));
       },
       "the signature has a second signer at byte"},
      {"a nested signature", kPlain,
       [&](Node& root) {
         // The braces copy `root` as it is now, before the attribute is attached, so the nested
         // signature is a complete one and does not contain itself.
         Node attribute{0x30,
                        "",
                        {leaf(0x06, oid_contents("1.3.6.1.4.1.311.2.4.1")),
                         Node{0x31, "", {root}, true, 0, false}},
                        true,
                        0,
                        false};
         auto& fields = signer(signed_data(root)).children;
         // The plain sample's signer has no unsigned attributes, so the [1] is a new field, at the
         // end where it belongs.
         fields.push_back(Node{0xa1, "", {attribute}, true, 0, false});
       },
       "the signature carries a second, nested signature at byte"},
      {"the signer's signature changed", kPlain,
       [&](Node& root) { child(signer(signed_data(root)), 0x04).contents[10] ^= 1; },
       "the signature's signer's signature at byte"},
      {"the signer's version in more bytes than it takes", kPlain,
       [&](Node& root) {
         // The length is given because the literal starts with a zero byte, at which a plain C
         // string would end. 00 01 is still the integer 1, but DER allows only the shortest form.
         signer(signed_data(root)).children.at(0).contents = std::string("\0\1", 2);
       },
       "the signature's signer's version at byte"},
      {"the signed data's length in more bytes than it takes", kPlain,
       [&](Node& root) { signed_data(root).extra_length_bytes = 1; },
       "the signature's signed data at byte 1059: a length in more bytes than it takes"},
      {"an indefinite length", kPlain, [&](Node& root) { root.children.at(1).indefinite = true; },
       "an indefinite length, which DER has not"},
      {"the signature algorithm without its NULL", kPlain,
       [&](Node& root) {
         // Index 4 is the signature algorithm, after version, certificate, digest algorithm and
         // signed attributes. It holds an identifier and the NULL, so dropping the last leaves the
         // identifier alone.
         auto& algorithm = signer(signed_data(root)).children.at(4).children;
         algorithm.pop_back();
       },
       "has no NULL parameters, which RSA's has"},
      {"the digest algorithms naming a second", kPlain,
       [&](Node& root) {
         // The second is a copy of the first: naming the same algorithm again is refused too.
         auto& list = signed_data(root).children.at(1).children;
         list.push_back(list.at(0));
       },
       "the signature names a second digest algorithm at byte"},

      // Time stamps.
      {"two time-stamp attributes", kStamped,
       [&](Node& root) { unsigned_attributes(root).children.push_back(stamp_attribute(root)); },
       "the signature's signer's unsigned attributes hold 1.3.6.1.4.1.311.3.3.1 twice"},
      {"one time-stamp attribute holding two tokens", kStamped,
       [&](Node& root) { stamp_attribute(root).children.at(1).children.push_back(token(root)); },
       "holds 2 tokens (a second at byte"},
      {"extra elements after the attribute's SET", kStamped,
       [&](Node& root) { stamp_attribute(root).children.push_back(null); },
       "after the end of the signature's signer's unsigned attributes' attribute "
       "1.3.6.1.4.1.311.3.3.1"},
      {"the time-stamp OID with a dangling byte", kStamped,
       [&](Node& root) { stamp_attribute(root).children.at(0).contents += '\x81'; },
       "an object identifier whose last arc is not finished"},
      {"the time-stamp OID with an arc padded", kStamped,
       [&](Node& root) { stamp_attribute(root).children.at(0).contents.insert(5, 1, '\x80'); },
       "an object identifier arc padded with 0x80"},
      {"a token of another content type", kStamped,
       [&](Node& root) {
         // Index 2 is the token's content, after version and digest algorithms, and its first
         // child the type. Only the type changes; the TSTInfo beside it stays.
         token_data(root).children.at(2).children.at(0).contents =
             oid_contents("1.2.840.113549.1.7.1");
       },
       "the time stamp holds 1.2.840.113549.1.7.1, not a TSTInfo"},
      {"a token carrying an extra certificate", kStamped,
       [&](Node& root) {
         certificates(token_data(root)).children.push_back(parse(other_certificate));
       },
       "(/CN=fenu check test other) that is not of its signer's chain"},
      {"a token carrying arbitrary data as a certificate", kStamped,
       [&](Node& root) { certificates(token_data(root)).children.push_back(leaf(0x30, junk)); },
       "the time stamp's certificate 2 at byte"},
      {"a second signer of the token", kStamped,
       [&](Node& root) { signers(token_data(root)).children.push_back(signer(token_data(root))); },
       "the time stamp has a second signer at byte"},
      {"a second signature under the token's signer", kStamped,
       [&](Node& root) {
         // `attribute` takes a copy of the signer before the [1] is added to it, so the signature
         // inside is the signer as it was.
         Node& token_signer = signer(token_data(root));
         Node attribute{0x30,
                        "",
                        {leaf(0x06, oid_contents("1.2.840.113549.1.9.6")),
                         Node{0x31, "", {token_signer}, true, 0, false}},
                        true,
                        0,
                        false};
         token_signer.children.push_back(Node{0xa1, "", {attribute}, true, 0, false});
       },
       "the time stamp's signer carries unsigned attributes at byte"},
      {"junk after the token's SignedData", kStamped,
       [&](Node& root) { token(root).children.at(1).children.push_back(null); },
       "2 bytes after the end of the time stamp's [0]"},
      {"the token's signature changed", kStamped,
       [&](Node& root) { child(signer(token_data(root)), 0x04).contents[0] ^= 1; },
       "the time stamp's signer's signature at byte"},
      {"the token's time changed", kStamped,
       [&](Node& root) {
         // From the content to its [0], the OCTET STRING in that, and the TSTInfo in that. The
         // last step works only because parse_one also opens OCTET STRINGs that hold DER.
         Node& tst = token_data(root).children.at(2).children.at(1).children.at(0).children.at(0);
         // Index 4 is the time, after version, policy, message imprint and serial number. Byte 3
         // is the year's last digit, and flipping its lowest bit gives another digit (4 becomes 5,
         // 9 becomes 8). The time still reads well, and what no longer fits is the digest the
         // signer signed.
         tst.children.at(4).contents[3] ^= 1;
       },
       "the time stamp's signer's message digest at byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node root = parse(signature_of(sample(c.sample.signed_name)));
    c.change(root);
    const std::string mutant = assemble(sample(c.sample.unsigned_name), encode(root));
    // Guards against a change that did nothing, which would leave the signer's own file.
    ASSERT_NE(mutant, sample(c.sample.signed_name));
    auto r = check(c.sample, mutant);
    // Must stop the test here, since a result that holds no error has none to read below.
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    expect_well_formed(r.error().message);
  }
}

// Here the signed files are left as the signer made them; what varies is what the check is told to
// expect.
TEST(CheckSigned, RefusesOtherCertificatesAndOtherTimeStamps) {
  struct Case {
    const char* what;
    Sample sample;
    std::function<void(SignedExpectations&)> expect;  // beside the sample's own
    const char* says;
  };
  const auto as_is = [](SignedExpectations&) {};
  const std::vector<Case> cases = {
      {"signed by another than the publisher",
       {"a.exe", "a-other.exe", "publisher.pem", false, ""},
       as_is,
       "the signature carries a certificate the build did not sign with: its 1st, 4"},
      {"a chain the build was not given whole",
       {"b.exe", "b-chain.exe", "chained.pem", false, ""},
       as_is,
       "the signature carries a certificate the build did not sign with: its 2nd"},
      {"lacking a certificate the build signs with", kChain,
       [](SignedExpectations& expect) { expect.certificates.push_back(pem("other.pem").at(0)); },
       "the signature lacks certificate 3 of those the build signs with"},
      {"signed by a certificate of the chain other than the first", kChain,
       [](SignedExpectations& expect) {
         // The set of certificates stays the same, so what is left to refuse is that the signer is
         // not the first of them.
         std::swap(expect.certificates[0], expect.certificates[1]);
       },
       "is not the publisher's certificate (/CN=fenu check test root)"},
      {"a time stamp of other bytes",
       {"a.exe", "a-other-digest.exe", "publisher.pem", true, ""},
       as_is,
       "the time stamp is of other bytes: its message imprint at byte"},
      {"a time stamp whose signer does not chain to the roots given",
       {"a.exe", "a-stamped.exe", "publisher.pem", true, "other.pem"},
       as_is,
       "the time stamp's signer (/CN=fenu test time-stamping authority) does not verify against "
       "other.pem at the time it stamped"},
      {"a time stamp where none is expected",
       {"a.exe", "a-stamped.exe", "publisher.pem", false, ""},
       as_is,
       "the signature carries an unsigned attribute the build did not make: 1.3.6.1.4.1.311.3.3.1"},
      {"no time stamp where one is expected",
       {"a.exe", "a-signed.exe", "publisher.pem", true, ""},
       as_is,
       "the signature carries no time stamp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignedExpectations expect = expectations(c.sample);
    c.expect(expect);
    auto r = check(c.sample, sample(c.sample.signed_name), expect);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    expect_well_formed(r.error().message);
  }
}

// The executable around the signature: its bytes, its padding, where the
// table is and how long, its checksum. Where the file is longer or shorter
// than its table entry says, nothing is read past its end (the sanitizers
// see it) and no count wraps.
TEST(CheckSigned, RefusesAnotherLayoutOfTheFile) {
  struct Case {
    const char* what;
    std::function<void(std::string&, const PeLayout&)> change;
    // True where the checksum is made right after the change, so that the fault planted is the one
    // reported. False only where the checksum is itself the fault.
    bool fix_checksum;
    const char* says;
  };
  // Changes the size in the directory entry alone, not the length the table states in its own
  // header.
  const auto entry_size = [](std::string& file, const PeLayout& layout, int64_t by) {
    put_le32(file, layout.table_entry_at + 4, static_cast<uint32_t>(layout.table_size + by));
  };
  // The numbers follow from the unsigned file's 1029 bytes: padding at 1029 to 1031, the table
  // from 1032. So byte 1030 lies within the padding, and a table 8 bytes late starts at 1040.
  const std::vector<Case> cases = {
      {"one byte longer than its table entry says",
       [](std::string& file, const PeLayout&) { file += '\0'; }, true,
       "the certificate table does not end the file: 1 byte follows it, from byte"},
      {"its table entry saying 2 bytes more than the file holds",
       [&](std::string& file, const PeLayout& layout) { entry_size(file, layout, 2); }, true,
       "bytes from byte 1032, 2 bytes past the end of the file"},
      {"ending in the padding before its table",
       [](std::string& file, const PeLayout&) { file.resize(1030); }, true,
       "the signed executable ends at byte 1030, in the padding before its certificate table, "
       "which "
       "starts at byte 1032"},
      {"the padding before its table not zeros",
       [](std::string& file, const PeLayout&) { file[1030] = 1; }, true,
       "the padding before the certificate table is not zeros: byte 1030 is 0x01"},
      {"its table 8 bytes late after zero padding",
       [](std::string& file, const PeLayout& layout) {
         // The table stays on an 8-byte boundary and its entry points to it, so its place is the
         // one thing wrong. The entry lies before the insertion and has not moved.
         file.insert(layout.table_offset, 8, '\0');
         put_le32(file, layout.table_entry_at, layout.table_offset + 8);
       },
       true,
       "the certificate table starts at byte 1040, where it starts right after the unsigned "
       "executable's 1029 bytes and their padding to 8 bytes, at byte 1032"},
      {"the table's padding not zeros", [](std::string& file, const PeLayout&) { file.back() = 1; },
       true, "the certificate table's padding is not zeros: byte"},
      {"the table's entry saying less than the table",
       [](std::string& file, const PeLayout& layout) {
         // The table's own length field now says 6 less, while the directory entry still gives the
         // true size.
         put_le32(file, layout.table_offset, layout.table_size - 6);
       },
       true, "bytes, and the table is"},
      {"the table 8 bytes more than its signature and padding",
       [&](std::string& file, const PeLayout& layout) {
         // Entry, header and file all agree on the larger size, so only reading the signature's
         // own length shows that 8 bytes are left over.
         file += std::string(8, '\0');
         entry_size(file, layout, 8);
         put_le32(file, layout.table_offset, layout.table_size + 8);
       },
       true, "the certificate table holds 8 bytes more than its one signature and the padding"},
      {"a byte of the image changed", [](std::string& file, const PeLayout&) { file[600] ^= 1; },
       true, "the signed executable differs from the unsigned one at byte 600"},
      {"a wrong checksum",
       [](std::string& file, const PeLayout& layout) { file[layout.checksum_at] ^= 1; }, false,
       "the PE checksum is not the signed file's checksum"},
      {"a table of another type",
       [](std::string& file, const PeLayout& layout) { file[layout.table_offset + 6] = 1; }, true,
       "the certificate table's entry is not a PKCS#7 signature (revision 2, type 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = sample(kPlain.signed_name);
    // The layout is read before the change, so the lambdas work with the offsets of the file as
    // signed.
    c.change(file, layout_of(file));
    if (c.fix_checksum) fix_checksum(file);
    auto r = check(kPlain, file);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    expect_well_formed(r.error().message);
  }
}

// Every element of each sample's signature, changed one way at a time
// (recursively, into certificates and the time stamp's TSTInfo): no mutant
// may pass, since each is other than what the signer made.
TEST(CheckSigned, NoMutantOfOneElementPasses) {
  struct Mutation {
    const char* what;
    // Changes `node` (whose parent is `parent`, at `index`), or says it
    // cannot.
    std::function<bool(Node& parent, size_t index)> apply;
  };
  // Each returns false where it does not apply, and the loop below then skips it.
  const std::vector<Mutation> mutations = {
      {"a bit of its first byte flipped",
       [](Node& parent, size_t i) {
         Node& n = parent.children[i];
         // A parsed node's bytes are those of its children, which have their own turn; flipping
         // its `contents` would not show in the encoding.
         if (n.parsed || n.contents.empty()) return false;
         n.contents[0] ^= 1;
         return true;
       }},
      {"the top bit of its last byte flipped",
       [](Node& parent, size_t i) {
         Node& n = parent.children[i];
         if (n.parsed || n.contents.empty()) return false;
         n.contents.back() ^= static_cast<char>(0x80);
         return true;
       }},
      {"a zero byte, or a NULL, added to its contents",
       [](Node& parent, size_t i) {
         // A parsed node gets a whole element, as a byte added to its `contents` would not be
         // written.
         Node& n = parent.children[i];
         if (n.parsed)
           n.children.push_back(leaf(0x05, ""));
         else
           n.contents += '\0';
         return true;
       }},
      {"removed",
       [](Node& parent, size_t i) {
         parent.children.erase(parent.children.begin() + static_cast<ptrdiff_t>(i));
         return true;
       }},
      {"repeated",
       [](Node& parent, size_t i) {
         // The copy goes right before the original, so the two stand side by side. Passing an
         // element of the same vector to insert is allowed.
         parent.children.insert(parent.children.begin() + static_cast<ptrdiff_t>(i),
                                parent.children[i]);
         return true;
       }},
      {"its tag's lowest bit flipped",
       [](Node& parent, size_t i) {
         // For example a SEQUENCE (0x30) becomes a SET (0x31), and a [0] (0xa0) a [1] (0xa1).
         parent.children[i].tag ^= 1;
         return true;
       }},
      {"its tag's class changed",
       [](Node& parent, size_t i) {
         // Flips the upper of the two class bits: 0x30 becomes 0xb0, a constructed
         // context-specific tag.
         parent.children[i].tag ^= 0x80;
         return true;
       }},
      {"its length in a byte more than it takes",
       [](Node& parent, size_t i) {
         // Changes the encoding and not the value: a NULL, 05 00, becomes 05 81 00.
         parent.children[i].extra_length_bytes = 1;
         return true;
       }},
  };
  size_t tried = 0;
  std::vector<std::string> passed;
  for (const Sample& s : {kPlain, kStamped, kChain}) {
    const std::string& unsigned_file = sample(s.unsigned_name);
    const std::string& original = sample(s.signed_name);
    // Made once for each sample, since reading the certificates again for each of the thousands of
    // mutants would give the same.
    const SignedExpectations expect = expectations(s);
    const Node root = parse(signature_of(original));
    // Every element but the root, by its path of child indexes.
    std::vector<std::vector<size_t>> paths;
    // A std::function so that it can call itself. It lists each element before those inside it;
    // `path` is shared by all levels, so each push has its pop, and `paths` takes a copy.
    std::function<void(const Node&, std::vector<size_t>&)> walk = [&](const Node& n,
                                                                      std::vector<size_t>& path) {
      for (size_t i = 0; i < n.children.size(); i++) {
        path.push_back(i);
        paths.push_back(path);
        walk(n.children[i], path);
        path.pop_back();
      }
    };
    std::vector<size_t> path;
    walk(root, path);
    for (const std::vector<size_t>& at : paths) {
      for (const Mutation& mutation : mutations) {
        // A fresh copy of the whole tree each time, so that a mutant differs in one place only.
        Node mutant = root;
        Node* parent = &mutant;
        // Stops one short of the end, at the parent: for the path 1, 0, 3 it goes to child 1 and
        // its child 0, and the mutation is given index 3.
        for (size_t depth = 0; depth + 1 < at.size(); depth++)
          parent = &parent->children[at[depth]];
        if (!mutation.apply(*parent, at.back())) continue;
        const std::string file = assemble(unsigned_file, encode(mutant));
        // A mutant with the signer's own bytes would rightly pass, so it is neither checked nor
        // counted.
        if (file == original) continue;
        tried++;
        auto r = check_signed(bytes_of(unsigned_file), bytes_of(file), expect);
        if (r) {
          std::string where;
          for (const size_t i : at) where += "/" + std::to_string(i);
          // Collected and reported after the loops, each with its path, such as /1/0/3, to find
          // the element by.
          passed.push_back(s.signed_name + ": element " + where + ", " + mutation.what);
        } else {
          expect_well_formed(r.error().message);
        }
      }
    }
  }
  std::printf("%zu mutants of one element, each refused\n", tried);
  // Without a floor the test would also succeed if the walk found next to nothing, as it would if
  // the samples were no longer read as trees.
  EXPECT_GT(tried, 3000u);
  for (const std::string& mutant : passed) ADD_FAILURE() << "passed: " << mutant;
}

}  // namespace
}  // namespace fenu::release

// Makes the samples, then runs the tests over them; a missing tool skips
// the whole test, saying which.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Has to last until the tests are done, since sample() reads a file only when it is first asked
  // for.
  fenu::testing::TempDir samples;
  fenu::release::g_samples = samples.path();
  fenu::testing::RunOptions options;
  // Hands on the whole environment; `env` finds bash by the PATH in it.
  for (char** variable = environ; *variable != nullptr; variable++)
    options.env.push_back(*variable);
  const auto made = fenu::testing::run(
      {"/usr/bin/env", "bash", FENU_SOURCE_DIR "/release/signed_samples.sh", samples.path()},
      options);
  // Passed on before the exit code is looked at, so that what the script says of a missing tool or
  // a failure is seen either way.
  std::fputs(made.out.c_str(), stdout);
  std::fputs(made.err.c_str(), stderr);
  // 77 is the exit status by which test harnesses such as Automake's know a skipped test, so it is
  // handed on as it is.
  if (made.exit_code == 77) return 77;
  // Any other failure of the script fails the run, and no test is started on samples that may be
  // incomplete.
  if (made.exit_code != 0) return 1;
  return RUN_ALL_TESTS();
}
