/*
 * Answers the notices' questions from the real machine: files through the file system, package
 * ownership through dpkg-query, and source packages through a SourceCache. The cache is opened by
 * the first source_files call that succeeds in doing so, and is kept for later ones.
 * linked_by_compiler takes any NoticesSystem for its path and dpkg questions, but runs the
 * compiler itself; it goes from library to file, to owning package, to source package.
 */
#include "decide/machine.h"

#include <stdlib.h>

#include <climits>

#include "decide/lines.h"
#include "decide/read.h"
#include "decide/run.h"

namespace fenu::decide {
namespace {

// How long dpkg-query and a compiler's answer may take.
constexpr int kAnswerSeconds = 300;

// Command output ends in a newline, which would otherwise become part of a path or of an error
// message.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// When the path cannot be resolved, for one because it does not exist, it comes back as given and
// not as an error.
std::string MachineSystem::real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::optional<std::string> MachineSystem::read_file(const std::string& path) {
  // The qualification is needed: inside the class, plain read_file would find this method. The
  // reason for a failure is dropped, as the interface has room only for "no text".
  auto text = decide::read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<std::string> MachineSystem::dpkg_search(const std::vector<std::string>& paths) {
  std::vector<std::string> argv{"dpkg-query", "-S"};
  // The paths go in one call, so one answer covers them all.
  argv.insert(argv.end(), paths.begin(), paths.end());
  return output_of(argv, kAnswerSeconds);
}

Result<std::string> MachineSystem::dpkg_show(std::string_view format,
                                             const std::vector<std::string>& packages) {
  std::vector<std::string> argv{"dpkg-query", "-W", "-f=" + std::string(format)};
  argv.insert(argv.end(), packages.begin(), packages.end());
  return output_of(argv, kAnswerSeconds);
}

Result<std::vector<NoticesSystem::Held>> MachineSystem::source_files(const SourcePackage& package,
                                                                     const std::string& why) {
  // cache_ is set as the last step of opening, so a failure on the way leaves it empty and the
  // next call starts again.
  if (!cache_) {
    // Both settings are required even when sources_list supplies the deb-src lines, since the
    // cache is handed debian.sh too.
    if (settings_.cache.empty() || settings_.debian_sh.empty())
      return fail(
          "the libraries' sources are carried, and no directory of source packages "
          "(--cache) or debian.sh (--debian-sh) is given");
    SourceCacheSettings cache{
        settings_.cache, settings_.debian_sh, {}, settings_.uploader_keyrings, settings_.timeout};
    std::string lines;
    if (!settings_.sources_list.empty()) {
      auto text = decide::read_file(settings_.sources_list);
      if (!text) return std::unexpected(text.error());
      lines = std::move(*text);
    } else {
      std::vector<std::string> argv = {settings_.debian_sh, "source-lines"};
      argv.insert(argv.end(), settings_.suites.begin(), settings_.suites.end());
      auto ran = run_captured(argv, kAnswerSeconds);
      if (!ran) return std::unexpected(ran.error());
      // Two different failures: above, the command gave no result at all; here it ran and reported
      // an error, and its own stderr becomes the message.
      if (ran->status != 0) return fail(trimmed(ran->err));
      lines = std::move(ran->out);
    }
    // Lines holds a view of `lines`, which must stay alive and unchanged until the loop ends.
    Lines each(lines);
    while (const auto line = each.next()) {
      if (!line->empty()) cache.source_lines.emplace_back(*line);
    }
    if (cache.source_lines.empty()) return fail("no deb-src line to read Debian's index from");
    auto opened = SourceCache::open(std::move(cache));
    if (!opened) return std::unexpected(opened.error());
    cache_.emplace(std::move(*opened));
  }
  auto files = cache_->files_of(package, why);
  if (!files) return std::unexpected(files.error());
  std::vector<Held> held;
  for (DscFile& file : *files) {
    // The path is built first because the next statement moves `file`, and its name with it.
    std::string path = cache_->dir() + "/" + file.name;
    held.push_back({std::move(file), std::move(path)});
  }
  return held;
}

Result<std::vector<LinkedSource>> linked_by_compiler(const std::string& compiler, bool all,
                                                     NoticesSystem& system) {
  std::vector<std::string> libraries = {"libc.a"};
  if (all) libraries.insert(libraries.end(), {"libgcc.a", "libstdc++.a", "libz.a"});
  std::vector<LinkedSource> out;
  for (const std::string& library : libraries) {
    // A compiler that does not find the library prints the bare name back, "libz.a" for example,
    // so an answer without a slash means it has none of its own.
    auto ran = run_captured({compiler, "-print-file-name=" + library}, kAnswerSeconds);
    if (!ran) return std::unexpected(ran.error());
    if (ran->status != 0) {
      return fail("cannot run " + compiler +
                  " (toolchains/install.sh installs the compilers): " + trimmed(ran->err));
    }
    const std::string given = trimmed(ran->out);
    if (given.find('/') == std::string::npos) continue;  // none of its own
    const std::string path = system.real_path(given);
    // Its owner, by either of its names on a merged /usr.
    const std::vector<std::string> names = other_names(path);
    auto search = system.dpkg_search(names);
    if (!search) return std::unexpected(search.error());
    auto owners = dpkg_owners(*search, "dpkg-query -S's answer");
    if (!owners) return std::unexpected(owners.error());
    std::string owner;
    // The first of the names that has an owner wins; later matches do not replace it.
    for (const std::string& name : names) {
      if (const auto found = owners->find(name); found != owners->end() && owner.empty())
        owner = found->second;
    }
    // A library that no package owns is left out without an error, unlike an owner that dpkg-query
    // then cannot describe.
    if (owner.empty()) continue;
    auto show = system.dpkg_show(kDpkgPackageFormat, {owner});
    if (!show) return std::unexpected(show.error());
    auto packages = dpkg_packages(*show, "dpkg-query -W's answer");
    if (!packages) return std::unexpected(packages.error());
    const auto origin = packages->find(owner);
    if (origin == packages->end()) return fail("dpkg-query cannot say what " + owner + " is");
    // Repeats are not removed: libraries that come from one source package give an entry each.
    out.push_back({origin->second.source, origin->second.built_from});
  }
  return out;
}

}  // namespace fenu::decide
