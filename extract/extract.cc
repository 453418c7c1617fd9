#include "extract/extract.h"

#include "extract/gzip_reader.h"
#include "extract/name.h"
#include "extract/output.h"
#include "extract/quote.h"
#include "extract/tar_reader.h"

namespace fenu {
namespace {

// Why the member cannot be written as it is named, if it cannot, before
// anything is written for it.
Result<> admit(const Entry& entry, std::string_view cleaned, Output& output) {
  // Written from its content, a sparse member would be its stored parts
  // run together, or the map of them: another file, under a made-up name.
  if (entry.sparse) return fail("unsupported sparse archive member " + quote(entry.name));
  if (is_unsafe(cleaned)) return fail("unsafe archive path " + quote(entry.name));
  return output.check(entry, cleaned);
}

Result<> extract_members(GzipReader& gzip, std::string_view destination, Output& output) {
  if (auto r = gzip.start(); !r) return r;
  if (auto r = output.start(destination); !r) return r;
  TarReader reader(gzip);
  Entry entry;
  for (;;) {
    auto more = reader.next(entry);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (entry.kind == Kind::kGlobalHeader) continue;
    const std::string cleaned = clean(entry.name);
    if (cleaned == "." && !entry.sparse) continue;
    if (auto r = admit(entry, cleaned, output); !r) {
      if (auto refused = output.refused(entry, std::move(r.error())); !refused) return refused;
      continue;
    }
    auto r = entry.kind == Kind::kDirectory ? output.directory(entry, cleaned)
                                            : output.file(entry, cleaned, reader);
    if (!r) return r;
  }
  // Past the end marker: read the rest so that every gzip trailer is
  // checked and nothing but whole members follows the last one.
  if (auto r = gzip.drain(); !r) return r;
  return output.finish();
}

}  // namespace

Result<> extract(const files::FileSet& files, std::string_view destination, Output& output) {
  auto stream = files.open("payload.tar.gz");
  if (!stream) return std::unexpected(stream.error());
  Result<> result;
  {
    GzipReader gzip(*stream);
    result = extract_members(gzip, destination, output);
    gzip.close();
  }
  stream->close();
  return result;
}

Result<> extract(const files::FileSet& files, std::string_view destination) {
  return extract(files, destination, file_system());
}

}  // namespace fenu
