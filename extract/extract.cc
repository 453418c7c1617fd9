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
  // A file (or any member but a directory) named "." or "a/..": it would
  // be the destination itself.
  if (cleaned == ".")
    return fail("archive path " + quote(entry.name) +
                " names the destination itself, not a file in it");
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
    // A directory named "." or "./" is the destination: nothing to make.
    if (cleaned == "." && entry.kind == Kind::kDirectory && !entry.sparse) continue;
    if (auto r = admit(entry, cleaned, output); !r) {
      if (auto refused = output.refused(entry, std::move(r.error())); !refused) return refused;
      continue;
    }
    auto r = entry.kind == Kind::kDirectory ? output.directory(entry, cleaned)
                                            : output.file(entry, cleaned, reader);
    if (!r) return r;
  }
  // Past the end marker: the rest is read, so that every gzip trailer is
  // checked, and it holds zero fill alone.
  if (auto r = reader.finish(); !r) return r;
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
