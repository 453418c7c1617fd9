// fenu-decide: the build's decisions, for CMake to run and pass files to.
//
//   fenu-decide product --out SCRIPT [--name NAME] [--version VERSION]
//       [--description TEXT] [--windows ON] [--machine MACHINE]...
//       (--tree DIR | --payload FILE | --ref REF --tags FILE
//        --changelog-entry FILE (--changelog FILE | --changelog-error TEXT))
//     The product's name and version (decide/product.h), as a CMake script
//     for the configuration to include. --ref's files are git's answers:
//     for-each-ref --format=%(refname) refs/tags/, ls-tree COMMIT --
//     debian/changelog, and cat-file blob COMMIT:debian/changelog (or its
//     error). An option given empty is not given.
//
//   fenu-decide notices --out FILE --map MAP --build DIR --artifact NAME
//       --program NAME --name NAME --version VERSION --commit COMMIT
//       --source-archive NAME --source-url URL --license FILE [--sysroot DIR]
//     An artifact's notices (decide/notices.h), asking dpkg-query.
//
//   fenu-decide dist DIST FILE... [--sign COMMAND...]
//     dist/ made whole (decide/dist.h); COMMAND signs DIST.new/SHA256SUMS.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "decide/changelog_files.h"
#include "decide/cmake_script.h"
#include "decide/dist.h"
#include "decide/notices.h"
#include "decide/read.h"
#include "decide/run.h"
#include "decide/tags.h"
#include "payload/mapped_file.h"

namespace fenu::decide {
namespace {

Result<> write_whole(const std::string& path, const std::string& text) {
  const std::string part = path + ".new";
  FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) return fail("open " + part + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) return fail("write " + part + ": " + std::strerror(errno));
  if (std::rename(part.c_str(), path.c_str()) != 0)
    return fail("rename " + part + ": " + std::strerror(errno));
  return {};
}

// Options of the form --NAME VALUE or --NAME=VALUE; each given once, but
// --machine.
struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> machines;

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
    if (const size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      options.values[std::string(arg.substr(2, equals - 2))] = std::string(arg.substr(equals + 1));
    } else if (arg.starts_with("--") && i + 1 < argc) {
      if (arg == "--machine") {
        options.machines.emplace_back(argv[++i]);
      } else {
        options.values[std::string(arg.substr(2))] = argv[++i];
      }
    } else {
      return fail("unknown argument " + std::string(arg));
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

Result<std::string> product_command(const Options& o) {
  const std::string windows = o.get("windows");
  Settings settings{o.get("name"),
                    o.get("version"),
                    o.get("description"),
                    o.get("ref"),
                    "",
                    !windows.empty() && windows != "OFF" && windows != "0",
                    o.machines};
  if (!settings.ref.empty()) {
    const std::string tags_file = o.get("tags");
    const auto tags = read_file(tags_file);
    if (!tags) return std::unexpected(tags.error());
    auto tag = tag_of_ref(settings.ref, *tags, tags_file);
    if (!tag) return std::unexpected(tag.error());
    settings.tag = std::move(*tag);
  }
  auto changelog = changelog_for(o);
  if (!changelog) return std::unexpected(changelog.error());
  return product_script(decide_product(settings, *changelog));
}

// The machine's files, and dpkg-query.
class MachineSystem final : public NoticesSystem {
 public:
  std::string real_path(const std::string& path) override {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
  }
  std::optional<std::string> read_file(const std::string& path) override {
    auto text = decide::read_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
  }
  Result<std::string> dpkg_search(const std::vector<std::string>& paths) override {
    std::vector<std::string> argv{"dpkg-query", "-S"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    return output_of(argv);
  }
  Result<std::string> dpkg_show(std::string_view format,
                                const std::vector<std::string>& packages) override {
    std::vector<std::string> argv{"dpkg-query", "-W", "-f=" + std::string(format)};
    argv.insert(argv.end(), packages.begin(), packages.end());
    return output_of(argv);
  }
};

Result<> notices_command(const Options& o) {
  const NoticesRequest request{o.get("map"),        o.get("build"),   o.get("sysroot"),
                               o.get("artifact"),   o.get("program"), o.get("name"),
                               o.get("version"),    o.get("commit"),  o.get("source-archive"),
                               o.get("source-url"), o.get("license")};
  MachineSystem system;
  auto text = notices(request, system);
  if (!text) return std::unexpected(text.error());
  return write_whole(o.get("out"), *text);
}

Result<> dist_command(int argc, char** argv) {
  if (argc < 3) return fail("usage: fenu-decide dist DIST FILE... [--sign COMMAND...]");
  std::vector<std::string> files;
  std::vector<std::string> sign;
  for (int i = 3; i < argc; i++) {
    if (std::string_view(argv[i]) == "--sign") {
      sign.assign(argv + i + 1, argv + argc);
      break;
    }
    files.emplace_back(argv[i]);
  }
  std::function<Result<>(const std::string&)> signer;
  if (!sign.empty()) signer = [&](const std::string&) { return run(sign); };
  auto made = make_dist(argv[2], files, signer);
  if (!made) return std::unexpected(made.error());
  if (!made->empty()) std::fprintf(stderr, "fenu-decide: %s\n", made->c_str());
  return {};
}

}  // namespace
}  // namespace fenu::decide

int main(int argc, char** argv) {
  using namespace fenu::decide;
  const std::string_view command = argc > 1 ? argv[1] : "";
  fenu::Result<> done;
  if (command == "dist") {
    done = dist_command(argc, argv);
  } else if (command == "product" || command == "notices") {
    auto options = parse_options(argc, argv);
    if (!options) {
      done = std::unexpected(options.error());
    } else if (command == "notices") {
      done = notices_command(*options);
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
    done = fenu::fail("usage: fenu-decide product|notices|dist ...");
  }
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message.c_str());
    return 1;
  }
  return 0;
}
