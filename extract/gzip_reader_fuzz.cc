// libFuzzer target: the gzip reader over arbitrary bytes, with every
// inflater the build has. Each must end in success or in one error, and
// where ISA-L is linked, the two inflaters must agree: both succeed with
// the same bytes, or both fail, the bytes of one a prefix of the other's
// (an inflater may hand out less before the damage it stops at), with the
// same message, zlib's, but where ISA-L names damage past a block's header
// in its own words (a code or a block it cannot decode) and zlib names it
// in its.
//
// The first byte chooses the input: 0 to 63, the rest as it is; 64 to 127,
// the rest gzipped; 128 and up, the rest gzipped as two members split where
// the second byte says. It also sets the size of each read, so that members
// end anywhere in a read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extract/gzip_reader.h"
#include "testutil/archives.h"

namespace {

struct Outcome {
  bool ok = false;
  std::string bytes, message;
};

Outcome inflate(std::string_view payload, size_t step, std::unique_ptr<fenu::Inflater> inflater) {
  fenu::files::Stream stream(
      {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()});
  fenu::GzipReader reader(stream, std::move(inflater));
  Outcome outcome;
  if (auto r = reader.start(); !r) {
    outcome.message = r.error().message;
    return outcome;
  }
  std::string buffer(step, '\0');
  for (;;) {
    auto n = reader.read({reinterpret_cast<unsigned char*>(buffer.data()), buffer.size()});
    if (!n) {
      outcome.message = n.error().message;
      return outcome;
    }
    if (*n == 0) break;
    if (*n > step) std::abort();
    outcome.bytes.append(buffer, 0, *n);
    if (outcome.bytes.size() > (64u << 20)) std::abort();  // bounded by the input's size
  }
  outcome.ok = true;
  return outcome;
}

#if FENU_INFLATER_ISAL
// Damage only the inflater can name.
bool inflaters_own(const std::string& message) {
  for (std::string_view framing : {"gzip: unexpected end of data", "gzip: incorrect header check",
                                   "gzip: unknown compression method",
                                   "gzip: unknown header flags set", "gzip: header crc mismatch",
                                   "gzip: incorrect data check", "gzip: incorrect length check"}) {
    if (message == framing) return false;
  }
  return true;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string payload;
  if (data[0] < 64) {
    payload = rest;
  } else if (data[0] < 128) {
    payload = fenu::testing::gzip(rest);
  } else {
    const size_t split = rest.empty() ? 0 : data[1] % (rest.size() + 1);
    payload = fenu::testing::gzip(rest.substr(0, split)) + fenu::testing::gzip(rest.substr(split));
  }
  const size_t step = 1 + (size_t{data[1]} << (data[0] % 11));

  const Outcome zlib = inflate(payload, step, fenu::make_zlib_inflater());
  if (!zlib.ok && (zlib.message.empty() || zlib.message.find('\n') != std::string::npos))
    std::abort();
  if (data[0] >= 64 && !zlib.ok) std::abort();  // a payload gzip made
  if (data[0] >= 64 && zlib.bytes != rest) std::abort();
#if FENU_INFLATER_ISAL
  const Outcome isal = inflate(payload, step, fenu::make_isal_inflater());
  if (isal.ok != zlib.ok) std::abort();
  if (isal.ok && isal.bytes != zlib.bytes) std::abort();
  if (!isal.ok) {
    const auto& [shorter, longer] = isal.bytes.size() < zlib.bytes.size()
                                        ? std::pair(isal.bytes, zlib.bytes)
                                        : std::pair(zlib.bytes, isal.bytes);
    if (!longer.starts_with(shorter)) std::abort();
    // Block headers are judged in zlib's words with either; ISA-L's own
    // are for symbols it cannot decode, and for headers it refuses before
    // their end (a code-length code of no code at all), which zlib reads
    // on, to refuse it at its end or to run out of data first.
    const bool isal_words =
        isal.message == "gzip: invalid code" || isal.message == "gzip: invalid block";
    const bool zlib_later =
        inflaters_own(zlib.message) || zlib.message == "gzip: unexpected end of data";
    if (isal.message != zlib.message && !(isal_words && zlib_later)) std::abort();
  }
#endif
  return 0;
}
