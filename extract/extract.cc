#include "extract/extract.h"

#include "extract/gzip_reader.h"
#include "extract/link.h"
#include "extract/name.h"
#include "extract/output.h"
#include "extract/quote.h"
#include "extract/tar_reader.h"

namespace fenu {
namespace {

// Why the member cannot be written as it is named, if it cannot, before
// anything is written for it; and what refused it.
Result<> admit(const Entry& entry, std::string_view cleaned, const Links& links, Output& output,
               Refusal& by) {
  by = Refusal::kName;
  // Written from its content, a sparse member would be its stored parts
  // run together, or the map of them: another file, under a made-up name.
  if (entry.sparse) return fail("unsupported sparse archive member " + quote(entry.name));
  if (is_unsafe(cleaned)) return fail("unsafe archive path " + quote(entry.name));
  // A file (or any member but a directory) named "." or "a/..": it would
  // be the destination itself.
  if (cleaned == ".")
    return fail("archive path " + quote(entry.name) +
                " names the destination itself, not a file in it");
  by = Refusal::kLink;
  if (entry.kind == Kind::kSymlink) {
    if (auto why = unsafe_link_target(cleaned, entry.link_target)) {
      return fail("unsafe symbolic link " + quote(entry.name) + " -> " + quote(entry.link_target) +
                  ": " + *why);
    }
  }
  // Written through a link this run made, it would land wherever that leads.
  if (auto link = links.covering(cleaned)) {
    return fail("archive path " + quote(entry.name) + (*link == cleaned ? " is" : " is under") +
                " the symbolic link " + quote(*link) +
                ", written before: it would be written through the link");
  }
  if (entry.kind == Kind::kSymlink && !links.fits(cleaned)) {
    return fail("too many symbolic links: " + quote(entry.name) +
                " would pass the 1 MiB kept of their names");
  }
  by = Refusal::kOutput;
  return output.check(entry, cleaned);
}

Result<> write(const Entry& entry, std::string_view cleaned, TarReader& reader, Output& output) {
  switch (entry.kind) {
    case Kind::kDirectory:
      return output.directory(entry, cleaned);
    case Kind::kSymlink:
      return output.link(entry, cleaned);
    default:
      return output.file(entry, cleaned, reader);
  }
}

Result<> extract_members(GzipReader& gzip, std::string_view destination, Output& output) {
  if (auto r = gzip.start(); !r) return r;
  if (auto r = output.start(destination); !r) return r;
  TarReader reader(gzip);
  Links links;
  Entry entry;
  for (;;) {
    auto more = reader.next(entry);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (entry.kind == Kind::kGlobalHeader) continue;
    const std::string cleaned = clean(entry.name);
    // A directory named "." or "./" is the destination: nothing to make.
    if (cleaned == "." && entry.kind == Kind::kDirectory && !entry.sparse) continue;
    Refusal by;
    if (auto r = admit(entry, cleaned, links, output, by); !r) {
      if (auto refused = output.refused(entry, std::move(r.error()), by); !refused) return refused;
      continue;
    }
    if (entry.kind == Kind::kSymlink) links.remember(cleaned);
    if (auto r = write(entry, cleaned, reader, output); !r) return r;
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
