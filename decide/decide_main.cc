// fenu-decide: the build's decisions, for CMake to run and pass files to.
//
//   fenu-decide product --out SCRIPT [--name NAME] [--version VERSION]
//       [--description TEXT] [--windows ON] [--machine MACHINE]...
//       [--mtime SECONDS] [--source-date-epoch SECONDS]
//       (--tree DIR | --payload FILE | --ref REF --tags FILE
//        --changelog-entry FILE (--changelog FILE | --changelog-error TEXT))
//     The product's name and version (decide/product.h), and the manual's
//     example tag (decide/tags.h), as a CMake script for the configuration
//     to include. --ref's files are git's answers: for-each-ref
//     --format=%(refname) refs/tags/, ls-tree COMMIT -- debian/changelog,
//     and cat-file blob COMMIT:debian/changelog (or its error); --tags, the
//     first, is given without --ref too, where the tree is a repository's.
//     --mtime and --source-date-epoch are FENU_MTIME and
//     FENU_SOURCE_DATE_EPOCH, for the members' time (decide/mtime.h).
//     An option given empty is not given.
//
//   fenu-decide notices --out FILE --sources-out FILE --map MAP --build DIR
//       --artifact NAME --program NAME --name NAME --version VERSION
//       --commit COMMIT --source-archive NAME --source-url URL --license FILE
//       [--patch FILE] [--sysroot DIR] SOURCES_OPTIONS
//     An artifact's notices (decide/notices.h), asking dpkg-query, and the
//     list of the libraries' source files they name, for dist. --patch
//     names this project's changes not committed, where that file exists.
//
//   fenu-decide sysroot-packages --out FILE --deb DEB...
//     A cross build's sysroot's packages.txt (decide/notices.h,
//     sysroot_lines): which package each file unpacked from each DEB came
//     from, as dpkg-deb says, for the notices to read.
//
//   fenu-decide borrow-promisor --git GIT --git-dir DIR --clean DIR
//     Tells the build's own repository (--clean) of the promisor remotes of
//     FENU_TREE's (--git-dir), where that is a partial clone
//     (payload/promisor.h), as the pack tells a submodule's; prints their
//     names, a line each.
//
//   fenu-decide prefetch SOURCES_OPTIONS --compiler COMPILER...
//     The source packages of what each compiler's links take of its own
//     (its C library; with --carry ALL its runtime libraries too), fetched
//     into the cache and verified: run before the builds, so that a source
//     the archive no longer has fails the release at its start.
//
//   SOURCES_OPTIONS (decide/machine.h):
//     --carry REQUIRED|ALL|OFF  which sources the release carries (decide/sources.h)
//     --cache DIR               the directory of source packages
//     --debian-sh FILE          toolchains/debian.sh
//     --timeout SECONDS         for each call of apt (default 600)
//     --suite SUITE...          a Debian release to read the index of too
//     --sources-list FILE       the deb-src lines to read it from, instead of the machine's
//     --uploader-keyring FILE...  for a .dsc the archive no longer has
//     --licences DIR            the licence texts (default /usr/share/common-licenses)
//
//   fenu-decide dist DIST FILE... [--sources LIST]... [--if-exists FILE]...
//       [--sign COMMAND...]
//     dist/ made whole (decide/dist.h): the files, each LIST's source
//     files (as the notices command wrote it) under sources/, each FILE of
//     --if-exists where it exists; COMMAND signs DIST.new/SHA256SUMS.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decide/changelog_files.h"
#include "decide/cmake_script.h"
#include "decide/dist.h"
#include "decide/machine.h"
#include "decide/mtime.h"
#include "decide/notices.h"
#include "decide/read.h"
#include "decide/run.h"
#include "decide/tags.h"
#include "extract/gzip_reader.h"
#include "extract/tar_reader.h"
#include "files/file_set.h"
#include "payload/git.h"
#include "payload/mapped_file.h"
#include "payload/promisor.h"
#include "payload/tree.h"

namespace fenu::decide {
namespace {

// Options of the form --NAME VALUE or --NAME=VALUE; each given once, but
// those that may be given again (kRepeated).
const std::set<std::string> kRepeated = {"machine", "suite", "uploader-keyring", "compiler", "deb"};
struct Options {
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> repeated;

  // Given, and not empty: CMake passes every option, empty where unused.
  bool has(const std::string& name) const { return !get(name).empty(); }
  std::string get(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? "" : it->second;
  }
};

Result<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 2; i < argc; i++) {
    const std::string_view arg = argv[i];
    std::string name, value;
    if (const size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      name = arg.substr(2, equals - 2);
      value = arg.substr(equals + 1);
    } else if (arg.starts_with("--") && i + 1 < argc) {
      name = arg.substr(2);
      value = argv[++i];
    } else {
      return fail("unknown argument " + std::string(arg));
    }
    if (kRepeated.contains(name)) {
      options.repeated[name].push_back(std::move(value));
    } else {
      options.values[name] = std::move(value);
    }
  }
  return options;
}

Result<Changelog> changelog_for(const Options& o) {
  if (o.has("tree")) return changelog_in_tree(o.get("tree"));
  if (o.has("payload")) {
    const std::string payload = o.get("payload");
    auto bytes = payload::map_file(payload.c_str());
    if (!bytes)
      return Changelog{"the debian/changelog of " + payload, std::nullopt,
                       payload + " cannot be read: " + bytes.error().message};
    return changelog_in_payload(*bytes, payload);
  }
  const std::string entry_file = o.get("changelog-entry");
  const auto entry = read_file(entry_file);
  if (!entry) return std::unexpected(entry.error());
  std::optional<std::string> text;
  if (o.has("changelog")) {
    auto read = read_file(o.get("changelog"));
    if (!read) return std::unexpected(read.error());
    text = std::move(*read);
  }
  return changelog_at_commit(o.get("ref"), *entry, entry_file, std::move(text),
                             o.get("changelog-error"));
}

// The modification time of a ready payload's first member (git archive
// dates every member with the commit's), read as the executable reads the
// payload; none where it has none or cannot be read.
std::optional<int64_t> first_member_time(const std::string& payload) {
  auto bytes = payload::map_file(payload.c_str());
  if (!bytes) return std::nullopt;
  const files::File files[] = {{"payload.tar.gz", *bytes}};
  const files::FileSet set(files);
  auto stream = set.open("payload.tar.gz");
  if (!stream) return std::nullopt;
  std::optional<int64_t> time;
  {
    GzipReader gzip(*stream);
    TarReader tar(gzip);
    Entry entry;
    for (bool started = bool(gzip.start()); started;) {
      auto more = tar.next(entry);
      if (!more || !*more) break;
      if (entry.kind == Kind::kGlobalHeader) continue;
      time = entry.mtime;
      break;
    }
    gzip.close();
  }
  stream->close();
  return time;
}

Result<std::string> product_command(const Options& o) {
  const std::string windows = o.get("windows");
  Settings settings{
      o.get("name"),
      o.get("version"),
      o.get("description"),
      o.get("ref"),
      "",
      !windows.empty() && windows != "OFF" && windows != "0",
      o.repeated.count("machine") ? o.repeated.at("machine") : std::vector<std::string>{}};
  const std::string tags_file = o.get("tags");
  std::string tags;
  if (!tags_file.empty()) {
    auto read = read_file(tags_file);
    if (!read) return std::unexpected(read.error());
    tags = std::move(*read);
  }
  if (!settings.ref.empty()) {
    auto tag = tag_of_ref(settings.ref, tags, tags_file);
    if (!tag) return std::unexpected(tag.error());
    settings.tag = std::move(*tag);
  }
  auto changelog = changelog_for(o);
  if (!changelog) return std::unexpected(changelog.error());
  auto product = decide_product(settings, *changelog);
  if (product) {
    TimeInputs inputs{o.get("mtime"), o.get("source-date-epoch")};
    if (o.has("tree")) {
      inputs.tree_changelog = &*changelog;
      inputs.tree = o.get("tree");
      inputs.tree_newest = [&] { return payload::newest_time(inputs.tree); };
    } else if (o.has("payload")) {
      inputs.payload_first = first_member_time(o.get("payload"));
    }
    auto times = decide_times(inputs);
    if (!times) return product_script(std::unexpected(times.error()));
    product->members_time = std::to_string(times->members);
    product->manual_time = std::to_string(times->manual);
    if (times->said) product->said.push_back(*times->said);
    auto tag = manual_tag(product->version, product->name, product->tag, product->tag_version, tags,
                          tags_file);
    if (!tag) return std::unexpected(tag.error());
    product->manual_tag = std::move(*tag);
  }
  return product_script(product);
}

// The libraries' sources: where they are kept and read from, and which
// are carried.
struct SourcesOptions {
  SourcesSettings settings;
  Carry carry = Carry::kOff;
};
Result<SourcesOptions> sources_options(const Options& o) {
  SourcesOptions out;
  auto carry = parse_carry(o.has("carry") ? o.get("carry") : "OFF");
  if (!carry) return std::unexpected(carry.error());
  out.carry = *carry;
  out.settings.cache = o.get("cache");
  out.settings.debian_sh = o.get("debian-sh");
  out.settings.sources_list = o.get("sources-list");
  for (const char* name : {"suite", "uploader-keyring"}) {
    const auto given = o.repeated.find(name);
    if (given == o.repeated.end()) continue;
    (std::string_view(name) == "suite" ? out.settings.suites : out.settings.uploader_keyrings) =
        given->second;
  }
  if (o.has("timeout")) {
    const std::string value = o.get("timeout");
    if (value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(value) == 0) {
      return fail("--timeout must be a number of seconds above 0, not \"" + value + "\"");
    }
    out.settings.timeout = std::stoi(value);
  }
  return out;
}

Result<> notices_command(const Options& o) {
  auto sources = sources_options(o);
  if (!sources) return std::unexpected(sources.error());
  NoticesRequest request{o.get("map"),        o.get("build"),   o.get("sysroot"),
                         o.get("artifact"),   o.get("program"), o.get("name"),
                         o.get("version"),    o.get("commit"),  o.get("source-archive"),
                         o.get("source-url"), o.get("license")};
  request.carry = sources->carry;
  if (o.has("licences")) request.licences = o.get("licences");
  // The patch of this project's changes not committed, where there are any.
  if (struct stat st; o.has("patch") && stat(o.get("patch").c_str(), &st) == 0)
    request.patch = std::filesystem::path(o.get("patch")).filename().string();
  MachineSystem system(std::move(sources->settings));
  auto made = notices(request, system);
  if (!made) return std::unexpected(made.error());
  auto list = source_list(made->sources);
  if (!list) return std::unexpected(list.error());
  if (auto r = write_whole(o.get("sources-out"), *list); !r) return r;
  return write_whole(o.get("out"), made->text);
}

Result<> sysroot_packages_command(const Options& o) {
  std::string text;
  const auto debs = o.repeated.find("deb");
  for (const std::string& deb :
       debs == o.repeated.end() ? std::vector<std::string>{} : debs->second) {
    std::string answers[2];
    const std::vector<std::string> commands[] = {
        {"dpkg-deb", "--show", std::string("--showformat=") + kSysrootShowFormat, deb},
        {"dpkg-deb", "--fsys-tarfile", deb}};
    for (int i = 0; i < 2; i++) {
      auto ran = run_captured(commands[i], 600);
      if (!ran) return std::unexpected(ran.error());
      if (ran->status != 0)
        return fail("cannot read what " + deb + " holds: dpkg-deb " + commands[i][1] + ": " +
                    ran->err);
      answers[i] = std::move(ran->out);
    }
    auto lines = sysroot_lines(answers[0], answers[1], deb);
    if (!lines) return std::unexpected(lines.error());
    text += *lines;
  }
  return write_whole(o.get("out"), text);
}

Result<> borrow_promisor_command(const Options& o) {
  const payload::Git git(o.get("git"), 600);
  auto names = payload::borrow_promisor(git, o.get("git-dir"), o.get("clean"));
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) std::printf("%s\n", name.c_str());
  return {};
}

Result<> prefetch_command(const Options& o) {
  auto sources = sources_options(o);
  if (!sources) return std::unexpected(sources.error());
  if (sources->carry == Carry::kOff) return {};
  MachineSystem system(std::move(sources->settings));
  std::map<SourcePackage, std::string> wanted;
  const auto compilers = o.repeated.find("compiler");
  for (const std::string& compiler :
       compilers == o.repeated.end() ? std::vector<std::string>{} : compilers->second) {
    auto linked = linked_by_compiler(compiler, sources->carry == Carry::kAll, system);
    if (!linked) return std::unexpected(linked.error());
    for (const SourceDecision& d : decide_sources(*linked, sources->carry)) {
      if (d.carried) wanted.emplace(d.package, "what " + compiler + " links");
    }
  }
  // Every one that cannot be had, named, each with what to do.
  std::string missing;
  for (const auto& [package, why] : wanted) {
    if (auto files = system.source_files(package, why); !files)
      missing += (missing.empty() ? "" : "\n") + files.error().message;
  }
  if (!missing.empty()) return fail(missing);
  return {};
}

Result<> dist_command(int argc, char** argv) {
  if (argc < 3) {
    return fail(
        "usage: fenu-decide dist DIST FILE... [--sources LIST]... [--if-exists FILE]... "
        "[--sign COMMAND...]");
  }
  std::vector<std::string> files;
  std::vector<SourceFile> sources;
  std::vector<std::string> sign;
  for (int i = 3; i < argc; i++) {
    const std::string_view arg = argv[i];
    if (arg == "--sign") {
      sign.assign(argv + i + 1, argv + argc);
      break;
    }
    if ((arg == "--sources" || arg == "--if-exists") && i + 1 < argc) {
      const std::string path = argv[++i];
      if (arg == "--if-exists") {
        if (struct stat st; stat(path.c_str(), &st) == 0) files.push_back(path);
        continue;
      }
      auto text = read_file(path);
      if (!text) return std::unexpected(text.error());
      auto listed = read_source_list(*text, path);
      if (!listed) return std::unexpected(listed.error());
      sources.insert(sources.end(), listed->begin(), listed->end());
      continue;
    }
    files.emplace_back(arg);
  }
  std::function<Result<>(const std::string&)> signer;
  if (!sign.empty()) signer = [&](const std::string&) { return run(sign); };
  auto made = make_dist(argv[2], files, sources, signer);
  if (!made) return std::unexpected(made.error());
  if (!made->empty()) std::fprintf(stderr, "fenu-decide: %s\n", made->c_str());
  return {};
}

}  // namespace
}  // namespace fenu::decide

int main(int argc, char** argv) {
  using namespace fenu::decide;
  // An interrupt ends what a command runs (apt, dpkg-query), then this.
  end_children_on_signals();
  const std::string_view command = argc > 1 ? argv[1] : "";
  fenu::Result<> done;
  if (command == "dist") {
    done = dist_command(argc, argv);
  } else if (command == "product" || command == "notices" || command == "prefetch" ||
             command == "sysroot-packages" || command == "borrow-promisor") {
    auto options = parse_options(argc, argv);
    if (!options) {
      done = std::unexpected(options.error());
    } else if (command == "notices") {
      done = notices_command(*options);
    } else if (command == "prefetch") {
      done = prefetch_command(*options);
    } else if (command == "sysroot-packages") {
      done = sysroot_packages_command(*options);
    } else if (command == "borrow-promisor") {
      done = borrow_promisor_command(*options);
    } else {
      // The configuration includes the script: what cannot be decided
      // stops it there too.
      auto script = product_command(*options);
      done = write_whole(
          options->get("out"),
          script ? *script
                 : "message(FATAL_ERROR " + cmake_bracket(script.error().message) + ")\n");
    }
  } else {
    done = fenu::fail(
        "usage: fenu-decide product|notices|prefetch|sysroot-packages|borrow-promisor|dist ...");
  }
  if (const int signal = ending_signal(); signal != 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message.c_str());
    return 1;
  }
  return 0;
}
