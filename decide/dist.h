// dist/, what a release publishes: its files under their own names, the
// libraries' sources the notices name under sources/, and a SHA256SUMS
// over them all (as `sha256sum -c` reads it, sorted by name), and nothing
// else. It is made whole in a directory beside it (DIST.new) and
// put in its place with one rename, so that dist/ always holds one whole
// release whose SHA256SUMS matches it: a build that fails, at any step
// (its signing included), leaves the last one as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace fenu::decide {

// The directory the release is made in, beside `dist`.
std::string dist_staging(const std::string& dist);

// A file of the libraries' sources, published as sources/NAME: copied from
// `path`, which must hold what the notices say of it, its SHA-256.
struct SourceFile {
  std::string name;
  std::string sha256;
  std::string path;
  friend bool operator==(const SourceFile&, const SourceFile&) = default;
};

// The list of them an artifact's notices name, as the notices command
// writes it for the dist command: "SHA256\tNAME\tPATH" a line. A path
// that holds a tab or a newline cannot be listed.
Result<std::string> source_list(const std::vector<SourceFile>& files);
Result<std::vector<SourceFile>> read_source_list(std::string_view text, std::string_view where);

// Makes `dist` hold `files` (paths; each under its name, copied with its
// mode), `sources` (each once, however many artifacts name it, under
// sources/), and their SHA256SUMS, and nothing else. `sign`, when given, runs
// once the staging directory holds them, to sign its SHA256SUMS there; the
// release is not put in place unless it succeeds. A `dist` that is a
// symbolic link, or not a directory, is refused: the release is never
// written through a link, nor is a file removed for it. What `dist` held
// before is removed once the new release is in its place. Returns a word
// for the build's output where something was left over, else "".
Result<std::string> make_dist(const std::string& dist, const std::vector<std::string>& files,
                              const std::vector<SourceFile>& sources = {},
                              const std::function<Result<>(const std::string&)>& sign = {});

}  // namespace fenu::decide
