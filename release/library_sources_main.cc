// fenu-library-sources: the libraries' corresponding source in the
// release, and the notices that say where it is.
//
//   fenu-library-sources prefetch OPTIONS COMPILER...
//       The source packages of what each compiler's links take (its C
//       library; with --carry ALL its runtime libraries too), as dpkg knows
//       them, fetched into the cache and verified: run first, so that a
//       source the archive no longer has fails the release before anything
//       else is built.
//   fenu-library-sources complete OPTIONS --out DIR [--commit ID --archive FILE
//                        [--patch FILE]] NOTICES...
//       Each NOTICES (as the build wrote it) into DIR, with what the release
//       carries of each library's source and why, and the licence texts its
//       copyright files refer to, in full; the source packages it names,
//       verified, into DIR/sources/ and nothing else there. --patch names
//       this project's changes not committed, where that file exists.
//
// OPTIONS:
//   --carry REQUIRED|ALL|OFF   which sources (release/sources.h)
//   --cache DIR                the directory of source packages
//   --debian-sh FILE           toolchains/debian.sh
//   --suite SUITE              a Debian release to read the index of too, beside the machine's
//   --sources-list FILE        the deb-src lines to read the index from, instead of the machine's
//   --uploader-keyring FILE    for a .dsc the archive no longer has (default: debian-keyring's)
//   --timeout SECONDS          for each download (default 600)
//   --licences DIR             where the licence texts are (default /usr/share/common-licenses)
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "release/dsc.h"
#include "release/licences.h"
#include "release/process.h"
#include "release/source_cache.h"
#include "release/sources.h"

namespace fs = std::filesystem;
using namespace fenu;
using namespace fenu::release;

namespace {

struct Options {
  std::string command;
  Carry carry = Carry::kRequired;
  std::string cache;
  std::string debian_sh;
  std::vector<std::string> suites;
  std::string sources_list;
  std::vector<std::string> uploader_keyrings;
  int timeout = 600;
  std::string licences = "/usr/share/common-licenses";
  std::string out;
  OwnSource own;
  std::string patch_path;
  std::vector<std::string> operands;
};

Result<Options> parse(int argc, char** argv) {
  if (argc < 2) return fail("usage: fenu-library-sources prefetch|complete OPTIONS ARG...");
  Options options;
  options.command = argv[1];
  if (options.command != "prefetch" && options.command != "complete") {
    return fail("no such command: " + options.command);
  }
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (!arg.starts_with("--")) {
      options.operands.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) return fail(arg + " wants a value");
    std::string value = argv[++i];
    if (arg == "--carry") {
      auto carry = parse_carry(value);
      if (!carry) return std::unexpected(carry.error());
      options.carry = *carry;
    } else if (arg == "--cache") {
      options.cache = value;
    } else if (arg == "--debian-sh") {
      options.debian_sh = value;
    } else if (arg == "--suite") {
      options.suites.push_back(value);
    } else if (arg == "--sources-list") {
      options.sources_list = value;
    } else if (arg == "--uploader-keyring") {
      options.uploader_keyrings.push_back(value);
    } else if (arg == "--timeout") {
      if (value.empty() || value.size() > 6 ||
          value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) == 0) {
        return fail("--timeout must be a number of seconds above 0, not \"" + value + "\"");
      }
      options.timeout = std::stoi(value);
    } else if (arg == "--licences") {
      options.licences = value;
    } else if (arg == "--out") {
      options.out = value;
    } else if (arg == "--commit") {
      options.own.commit = value;
    } else if (arg == "--archive") {
      options.own.archive = value;
    } else if (arg == "--patch") {
      options.patch_path = value;
    } else {
      return fail("no such option: " + arg);
    }
  }
  if (options.uploader_keyrings.empty()) {
    options.uploader_keyrings = {"/usr/share/keyrings/debian-keyring.gpg",
                                 "/usr/share/keyrings/debian-maintainers.gpg"};
  }
  if (options.carry != Carry::kOff && (options.cache.empty() || options.debian_sh.empty())) {
    return fail("--cache and --debian-sh are needed to carry sources");
  }
  if (options.command == "complete" && options.out.empty()) return fail("complete wants --out");
  return options;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

Result<SourceCache> open_cache(const Options& options) {
  SourceCacheSettings settings;
  settings.dir = options.cache;
  settings.debian_sh = options.debian_sh;
  settings.uploader_keyrings = options.uploader_keyrings;
  settings.timeout = options.timeout;
  std::string lines;
  if (!options.sources_list.empty()) {
    auto text = read_file(options.sources_list);
    if (!text) return std::unexpected(text.error());
    lines = *text;
  } else {
    std::vector<std::string> argv = {options.debian_sh, "source-lines"};
    argv.insert(argv.end(), options.suites.begin(), options.suites.end());
    auto ran = run(argv, 60);
    if (!ran) return std::unexpected(ran.error());
    if (ran->status != 0) return fail(trimmed(ran->err));
    lines = ran->out;
  }
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) settings.source_lines.push_back(line);
  }
  if (settings.source_lines.empty()) return fail("no deb-src line to read Debian's index from");
  return SourceCache::open(std::move(settings));
}

// What a compiler's link takes, as dpkg knows it: the package that owns
// each library and what it was built from.
Result<std::vector<LinkedSource>> linked_by_compiler(const std::string& compiler, Carry carry) {
  std::vector<std::string> libraries = {"libc.a"};
  if (carry == Carry::kAll)
    libraries.insert(libraries.end(), {"libgcc.a", "libstdc++.a", "libz.a"});
  std::vector<LinkedSource> out;
  for (const std::string& library : libraries) {
    auto ran = run({compiler, "-print-file-name=" + library}, 60);
    if (!ran) return std::unexpected(ran.error());
    if (ran->status != 0) {
      return fail("cannot run " + compiler +
                  " (toolchains/install.sh installs the compilers): " + trimmed(ran->err));
    }
    std::string path = trimmed(ran->out);
    if (path.find('/') == std::string::npos) continue;  // none of its own
    std::error_code error;
    path = fs::weakly_canonical(path, error).string();
    std::vector<std::string> names = {path};
    if (path.starts_with("/usr/lib")) names.push_back(path.substr(4));
    if (path.starts_with("/lib")) names.push_back("/usr" + path);
    std::string owner;
    for (const std::string& name : names) {
      auto search = run({"dpkg-query", "-S", name}, 60);
      if (!search) return std::unexpected(search.error());
      owner = owner_of(search->out, name);
      if (!owner.empty()) break;
    }
    if (owner.empty()) continue;
    auto show = run(
        {"dpkg-query", "-W", "-f=${source:Package}\t${source:Version}\t${Built-Using}", owner}, 60);
    if (!show) return std::unexpected(show.error());
    std::string line = show->out;
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (show->status != 0 || tab2 == std::string::npos) {
      return fail("dpkg-query cannot say what " + owner + " is: " + trimmed(show->err));
    }
    auto built = parse_built_using(line.substr(tab2 + 1));
    if (!built) return fail(owner + ": " + built.error().message);
    out.push_back({{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1)}, *built});
  }
  return out;
}

Result<int> prefetch(const Options& options) {
  if (options.carry == Carry::kOff) return 0;
  std::map<SourcePackage, std::string> wanted;
  for (const std::string& compiler : options.operands) {
    auto linked = linked_by_compiler(compiler, options.carry);
    if (!linked) return std::unexpected(linked.error());
    for (const SourceDecision& d : decide_sources(*linked, options.carry)) {
      if (d.carried) wanted.emplace(d.package, "what " + compiler + " links");
    }
  }
  if (wanted.empty()) return 0;
  auto cache = open_cache(options);
  if (!cache) return std::unexpected(cache.error());
  for (const auto& [package, why] : wanted) {
    if (auto files = cache->files_of(package, why); !files) return std::unexpected(files.error());
  }
  return 0;
}

// The licence texts `text` refers to, each file once by every name that
// led to it, and those they are incomplete without.
Result<std::vector<LicenceText>> licence_texts(const std::string& text, const std::string& from,
                                               const std::string& dir) {
  std::vector<std::string> names = licence_references(text);
  std::map<std::string, LicenceText> by_file;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string path = dir + "/" + names[i];
    std::error_code error;
    fs::path file = fs::canonical(path, error);
    if (error) {
      return fail(from + " refers to /usr/share/common-licenses/" + names[i] +
                  ", which this machine lacks (Debian package base-files): its text cannot be "
                  "given");
    }
    LicenceText& entry = by_file[file.string()];
    if (entry.names.empty()) {
      auto content = read_file(file.string());
      if (!content) return std::unexpected(content.error());
      entry.text = *content;
      for (std::string_view more : incorporated_licences(file.filename().string())) {
        if (std::find(names.begin(), names.end(), more) == names.end()) {
          names.emplace_back(more);
        }
      }
    }
    entry.names.push_back(names[i]);
  }
  std::vector<LicenceText> out;
  for (auto& [file, entry] : by_file) out.push_back(std::move(entry));
  std::sort(out.begin(), out.end(),
            [](const LicenceText& a, const LicenceText& b) { return a.names < b.names; });
  return out;
}

// The carried files into `dir`, each once, and nothing else there.
Result<> stage(const std::string& dir, const std::string& cache,
               const std::map<SourcePackage, std::vector<DscFile>>& carried) {
  std::map<std::string, DscFile> files;
  for (const auto& [package, listed] : carried) {
    for (const DscFile& file : listed) {
      auto [at, inserted] = files.emplace(file.name, file);
      if (!inserted && at->second.sha256 != file.sha256) {
        return fail("two source packages carry different files named " + file.name);
      }
    }
  }
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail("mkdir " + dir + ": " + error.message());
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (!files.contains(entry.path().filename().string())) fs::remove_all(entry.path(), error);
  }
  for (const auto& [name, file] : files) {
    std::string target = dir + "/" + name;
    auto held = fs::is_regular_file(target, error) ? sha256_of_file(target) : Result<std::string>{};
    if (held && *held == file.sha256) continue;
    fs::copy_file(cache + "/" + name, target + ".new", fs::copy_options::overwrite_existing, error);
    if (error) return fail("cannot copy " + name + " into " + dir + ": " + error.message());
    auto copied = sha256_of_file(target + ".new");
    if (!copied || *copied != file.sha256)
      return fail("the copy of " + name + " in " + dir + " differs");
    fs::rename(target + ".new", target, error);
    if (error) return fail("cannot rename " + target + ".new: " + error.message());
  }
  return {};
}

Result<int> complete(Options options) {
  struct Notices {
    std::string path;
    std::string text;
    std::vector<SourceDecision> decisions;
  };
  std::vector<Notices> all;
  std::map<SourcePackage, std::string> wanted;
  for (const std::string& path : options.operands) {
    auto text = read_file(path);
    if (!text) return std::unexpected(text.error());
    auto linked = parse_notices_contents(*text);
    if (!linked) return fail(path + ": " + linked.error().message);
    std::string artifact = fs::path(path).filename().string();
    if (artifact.ends_with("-notices.txt")) artifact.resize(artifact.size() - 12);
    Notices notices{path, *text, decide_sources(*linked, options.carry)};
    for (const SourceDecision& d : notices.decisions) {
      if (d.carried) wanted.emplace(d.package, "linked into " + artifact);
    }
    all.push_back(std::move(notices));
  }
  std::map<SourcePackage, std::vector<DscFile>> carried;
  if (!wanted.empty()) {
    auto cache = open_cache(options);
    if (!cache) return std::unexpected(cache.error());
    for (const auto& [package, why] : wanted) {
      auto files = cache->files_of(package, why);
      if (!files) return std::unexpected(files.error());
      carried.emplace(package, *files);
    }
    if (auto staged = stage(options.out + "/sources", options.cache, carried); !staged) {
      return std::unexpected(staged.error());
    }
  } else {
    std::error_code error;
    fs::remove_all(options.out + "/sources", error);
    fs::create_directories(options.out, error);
  }
  if (!options.patch_path.empty() && fs::exists(options.patch_path)) {
    options.own.patch = fs::path(options.patch_path).filename().string();
  }
  for (const Notices& notices : all) {
    auto texts = licence_texts(notices.text, notices.path, options.licences);
    if (!texts) return std::unexpected(texts.error());
    std::string text = notices.text +
                       sources_section(options.own, notices.decisions, carried, options.carry) +
                       licences_section(*texts);
    std::string out = options.out + "/" + fs::path(notices.path).filename().string();
    if (auto written = replace_file(out, text); !written) return std::unexpected(written.error());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  end_children_on_signals();
  auto options = parse(argc, argv);
  Result<int> status =
      options ? (options->command == "prefetch" ? prefetch(*options) : complete(*options))
              : std::unexpected(options.error());
  if (int signal = ending_signal(); signal != 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().message.c_str());
    return 1;
  }
  return *status;
}
