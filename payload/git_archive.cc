#include "payload/git_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "extract/tar_reader.h"
#include "payload/file_sink.h"
#include "payload/gzip_writer.h"
#include "payload/mapped_file.h"
#include "payload/promisor.h"
#include "payload/tar_writer.h"

namespace fenu::payload {

Result<std::vector<TreeEntry>> parse_ls_tree(std::string_view output) {
  std::vector<TreeEntry> entries;
  while (!output.empty()) {
    const size_t end = output.find('\0');
    if (end == std::string_view::npos) return fail("git ls-tree: an entry without its NUL");
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end + 1);
    const size_t mode_end = line.find(' ');
    const size_t type_end =
        mode_end == std::string_view::npos ? mode_end : line.find(' ', mode_end + 1);
    const size_t tab =
        type_end == std::string_view::npos ? type_end : line.find('\t', type_end + 1);
    if (tab == std::string_view::npos || tab + 1 == line.size())
      return fail("git ls-tree: not an entry: " + std::string(line));
    entries.push_back({std::string(line.substr(0, mode_end)),
                       std::string(line.substr(mode_end + 1, type_end - mode_end - 1)),
                       std::string(line.substr(type_end + 1, tab - type_end - 1)),
                       std::string(line.substr(tab + 1))});
  }
  return entries;
}

std::map<std::string, std::string> submodule_names(std::string_view config) {
  std::map<std::string, std::string> names;
  constexpr std::string_view kPrefix = "submodule.", kSuffix = ".path";
  while (!config.empty()) {
    const size_t end = config.find('\0');
    const std::string_view item = config.substr(0, end);
    config.remove_prefix(end == std::string_view::npos ? config.size() : end + 1);
    const size_t newline = item.find('\n');
    if (newline == std::string_view::npos) continue;  // a key without a value
    const std::string_view key = item.substr(0, newline), value = item.substr(newline + 1);
    if (key.size() <= kPrefix.size() + kSuffix.size() || !key.starts_with(kPrefix) ||
        !key.ends_with(kSuffix) || value.empty())
      continue;
    const std::string_view name =
        key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size());
    names.emplace(std::string(value), std::string(name));
  }
  return names;
}

bool is_safe_submodule_name(std::string_view name) {
  if (name.empty()) return false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view element = name.substr(start, end - start);
    if (element == "." || element == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> gitfile_target(std::string_view content, const std::string& dir) {
  constexpr std::string_view kPrefix = "gitdir: ";
  if (!content.starts_with(kPrefix)) return std::nullopt;
  content.remove_prefix(kPrefix.size());
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
    content.remove_suffix(1);
  if (content.empty() || content.find('\n') != std::string_view::npos) return std::nullopt;
  if (content.front() == '/') return std::string(content);
  return dir + "/" + std::string(content);
}

std::string alternates_line(std::string_view path) {
  std::string line = "\"";
  for (const char c : path) {
    if (c == '\\' || c == '"') line += '\\';
    if (c == '\n') {
      line += "\\n";
      continue;
    }
    line += c;
  }
  return line + "\"\n";
}

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The bytes of a small file, or nothing.
std::optional<std::string> small_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string content(4096, '\0');
  content.resize(std::fread(content.data(), 1, content.size(), f));
  std::fclose(f);
  return content;
}

// One repository whose commit is packed: the superproject's or a
// submodule's, through a repository of the build's own.
struct Repository {
  std::string clean;     // the build's own repository, borrowing the objects
  std::string commit;    // the commit packed
  std::string modules;   // where its submodules' repositories are kept, by name ("": nowhere)
  std::string checkout;  // its checkout, where one is ("": none)
  std::string archive;   // its git archive, once written ("": not yet)
  std::map<std::string, std::string> ids;  // each path's object id (directories without "/")
  std::map<std::string, std::unique_ptr<Repository>> submodules;  // by path, carried
};

class Packer {
 public:
  Packer(const Git& git, const GitCommit& c) : git_(git), c_(c) {}

  Result<> pack(ByteSink& out) {
    Repository top{.clean = c_.repository, .commit = c_.commit, .checkout = c_.tree};
    auto gitlinks = read_tree(top);
    if (!gitlinks) return std::unexpected(gitlinks.error());
    if (!c_.submodules || gitlinks->empty()) {
      Result<> r = git_.stream(
          {"--git-dir=" + top.clean, "-c", "tar.umask=0002", "-c",
           "tar.tar.gz.command=git archive gzip", "archive", "--format=tar.gz", top.commit},
          out);
      return r ? r : with_partial_clone_hint(top, r.error());
    }
    auto modules = git_.output(
        {"-C", c_.tree, "rev-parse", "--path-format=absolute", "--git-path", "modules"});
    if (!modules) return std::unexpected(modules.error());
    top.modules = *modules;
    std::error_code ignored;
    std::filesystem::remove_all(c_.work, ignored);
    if (!std::filesystem::create_directories(c_.work, ignored) && !is_directory(c_.work))
      return fail(c_.work + ": cannot be made");
    std::vector<std::string> missing;
    if (auto r = find_submodules(top, *gitlinks, "", missing); !r) return r;
    if (missing.empty() && top.submodules.empty()) {
      // Every gitlink left out by the commit's export attributes: git
      // archive's own bytes, as without submodules.
      Result<> r = git_.stream(
          {"--git-dir=" + top.clean, "-c", "tar.umask=0002", "-c",
           "tar.tar.gz.command=git archive gzip", "archive", "--format=tar.gz", top.commit},
          out);
      return r ? r : with_partial_clone_hint(top, r.error());
    }
    if (!missing.empty()) {
      std::string message =
          "the commits these submodules record are not in their repositories here:";
      for (const std::string& m : missing) message += "\n  " + m;
      message += "\nfetch them with: " + shell_words({"git", "-C", c_.tree, "submodule", "update",
                                                      "--init", "--recursive"});
      return fail(message);
    }
    auto time = git_.output({"--git-dir=" + top.clean, "show", "-s", "--format=%ct", top.commit});
    if (!time) return std::unexpected(time.error());
    auto [end, ec] = std::from_chars(time->data(), time->data() + time->size(), mtime_);
    if (ec != std::errc() || end != time->data() + time->size())
      return fail("the time of commit " + top.commit + " is not a time: " + *time);
    GzipSink gzip(out);
    TarWriter tar(gzip);
    tar_ = &tar;
    if (auto r = tar.write_global_comment(top.commit, mtime_); !r) return r;
    if (auto r = emit(top, ""); !r) return with_partial_clone_hint(top, r.error());
    if (auto r = tar.finish(); !r) return r;
    return gzip.finish();
  }

 private:
  using Gitlinks = std::vector<std::pair<std::string, std::string>>;  // path, commit

  // A failure of git in a partial clone's stead is, most likely, an object
  // it could not fetch: said so, with the ways out.
  Result<> with_partial_clone_hint(const Repository& repo, const Error& error) {
    auto remote =
        git_.run({"--git-dir=" + repo.clean, "config", "--get", "extensions.partialclone"});
    if (!remote || remote->status != 0) return std::unexpected(error);
    return fail(error.message + "\n" + (repo.checkout.empty() ? c_.tree : repo.checkout) +
                " is a partial clone, whose missing objects git fetches from its remote " +
                remote->out.substr(0, remote->out.find('\n')) +
                ": build again where git reaches it, or carry a full clone");
  }

  // Every entry's id, into `repo.ids`; returns the submodules.
  Result<Gitlinks> read_tree(Repository& repo) {
    auto listing = git_.output(
        {"--git-dir=" + repo.clean, "ls-tree", "-r", "-t", "-z", "--full-tree", repo.commit});
    if (!listing) return std::unexpected(listing.error());
    auto entries = parse_ls_tree(*listing);
    if (!entries) return std::unexpected(entries.error());
    Gitlinks gitlinks;
    for (TreeEntry& e : *entries) {
      if (e.mode == "160000") gitlinks.emplace_back(e.path, e.id);
      repo.ids.emplace(std::move(e.path), std::move(e.id));
    }
    return gitlinks;
  }

  // A repository of the build's own that borrows the objects of `git_dir`
  // and nothing else (no configuration, no attributes, no refs).
  // Its objects are read where they are: git itself would first look for
  // the work tree its configuration names, which a submodule's repository
  // may name though the checkout is gone.
  Result<std::string> clean_repository(const std::string& git_dir) {
    std::string common = git_dir;
    if (const auto commondir = small_file(git_dir + "/commondir")) {
      std::string_view dir = *commondir;
      while (dir.ends_with('\n')) dir.remove_suffix(1);
      common = dir.starts_with('/') ? std::string(dir) : git_dir + "/" + std::string(dir);
    }
    const std::string objects_dir = std::filesystem::absolute(common + "/objects").string();
    if (!is_directory(objects_dir)) return fail(git_dir + ": not a git repository");
    const std::string* objects = &objects_dir;
    const std::string clean = c_.work + "/" + std::to_string(repositories_++) + ".git";
    if (auto r = git_.output({"init", "--quiet", "--bare", "--template=", clean}); !r)
      return std::unexpected(r.error());
    if (auto r = write_file(
            clean + "/objects/info/alternates",
            [&](ByteSink& sink) {
              const std::string line = alternates_line(*objects);
              return sink.write({reinterpret_cast<const unsigned char*>(line.data()), line.size()});
            });
        !r)
      return std::unexpected(r.error());
    // A partial clone's promisor remotes, as the superproject's lends
    // them when the build is configured (fenu-decide borrow-promisor).
    if (auto r = borrow_promisor(git_, git_dir, clean); !r) return std::unexpected(r.error());
    return clean;
  }

  // `repo`'s git archive, written to a file of the pack's own
  // (repo.archive) for emit() to read; returns the directories it holds,
  // without their "/": a gitlink the commit's export attributes leave out
  // is none of them.
  Result<std::set<std::string>> write_archive(Repository& repo) {
    repo.archive = c_.work + "/" + std::to_string(archives_++) + ".tar";
    if (auto r = write_file(repo.archive,
                            [&](ByteSink& sink) {
                              return git_.stream({"--git-dir=" + repo.clean, "-c", "tar.umask=0002",
                                                  "archive", "--format=tar", repo.commit},
                                                 sink);
                            });
        !r)
      return std::unexpected(r.error());
    auto bytes = map_file(repo.archive.c_str());
    if (!bytes) return std::unexpected(bytes.error());
    SpanSource source(*bytes);
    TarReader reader(source);
    std::set<std::string> directories;
    Entry entry;
    for (;;) {
      auto more = reader.next(entry);
      if (!more) return fail("git archive of " + repo.commit + ": " + more.error().message);
      if (!*more) return directories;
      if (entry.kind != Kind::kDirectory) continue;
      std::string path = entry.name;
      if (path.ends_with('/')) path.pop_back();
      directories.insert(std::move(path));
    }
  }

  // Where each submodule of `gitlinks` that `repo` records is, recursively: each one carried
  // is added to repo.submodules; each whose commit is nowhere at hand, to
  // `missing`, by its path under the top.
  Result<> find_submodules(Repository& repo, const Gitlinks& gitlinks, const std::string& prefix,
                           std::vector<std::string>& missing) {
    if (gitlinks.empty()) return {};
    auto carried = write_archive(repo);
    if (!carried) return std::unexpected(carried.error());
    // A commit without .gitmodules names none: the checkouts may still be there.
    auto config = git_.run({"--git-dir=" + repo.clean, "config", "-z",
                            "--blob=" + repo.commit + ":.gitmodules", "--list"});
    if (!config) return std::unexpected(config.error());
    const auto names =
        config->status == 0 ? submodule_names(config->out) : std::map<std::string, std::string>();
    for (const auto& [path, commit] : gitlinks) {
      // One git archive leaves out is neither looked for nor carried.
      if (!carried->contains(path)) continue;
      auto sub = std::make_unique<Repository>();
      sub->commit = commit;
      std::vector<std::string> candidates;
      if (const auto name = names.find(path);
          name != names.end() && is_safe_submodule_name(name->second) && !repo.modules.empty())
        candidates.push_back(repo.modules + "/" + name->second);
      if (!repo.checkout.empty()) {
        const std::string checkout = repo.checkout + "/" + path;
        if (is_directory(checkout)) sub->checkout = checkout;
        const std::string dot_git = checkout + "/.git";
        if (is_directory(dot_git)) {
          candidates.push_back(dot_git);
        } else if (const auto content = small_file(dot_git)) {
          if (const auto target = gitfile_target(*content, checkout)) candidates.push_back(*target);
        }
      }
      for (const std::string& candidate : candidates) {
        if (!is_directory(candidate)) continue;
        auto clean = clean_repository(candidate);
        if (!clean) continue;  // not a repository git can read
        auto type = git_.run({"--git-dir=" + *clean, "cat-file", "-t", commit});
        if (!type) return std::unexpected(type.error());
        if (type->status != 0 || type->out != "commit\n") continue;
        sub->clean = *clean;
        sub->modules = candidate + "/modules";
        break;
      }
      if (sub->clean.empty()) {
        missing.push_back(prefix + path + " (commit " + commit + ")");
        continue;
      }
      auto nested = read_tree(*sub);
      if (!nested) return std::unexpected(nested.error());
      if (auto r = find_submodules(*sub, *nested, prefix + path + "/", missing); !r) return r;
      repo.submodules.emplace(path, std::move(sub));
    }
    return {};
  }

  // The object id that names a member's pax header, where it needs one.
  Result<std::string> id_for(const Repository& repo, const std::string& path, bool needed) {
    if (!needed) return std::string();
    const auto it = repo.ids.find(path);
    if (it == repo.ids.end()) return fail("no object id for " + path + " at " + repo.commit);
    return it->second;
  }

  // `repo`'s git archive under `prefix`, each submodule's in place of the
  // empty directory it has there, sorted as a directory (its name as if
  // followed by "/"), as a tree in its place would be.
  Result<> emit(Repository& repo, const std::string& prefix) {
    if (repo.archive.empty()) {
      if (auto r = write_archive(repo); !r) return std::unexpected(r.error());
    }
    auto bytes = map_file(repo.archive.c_str());
    unlink(repo.archive.c_str());
    if (!bytes) return std::unexpected(bytes.error());
    SpanSource source(*bytes);
    TarReader reader(source);
    std::map<std::string, std::pair<std::string, Repository*>> pending;  // by name
    auto flush = [&](const std::string* before) -> Result<> {
      while (!pending.empty() && (before == nullptr || pending.begin()->first < *before)) {
        const auto [name, what] = *pending.begin();
        pending.erase(pending.begin());
        auto id = id_for(repo, what.first, TarWriter::needs_object_id(name, 0));
        if (!id) return std::unexpected(id.error());
        if (auto r = tar_->write_directory(name, mtime_, *id); !r) return r;
        if (auto r = emit(*what.second, name); !r)
          return with_partial_clone_hint(*what.second, r.error());
      }
      return {};
    };
    Entry entry;
    for (;;) {
      auto more = reader.next(entry);
      if (!more) return fail("git archive of " + repo.commit + ": " + more.error().message);
      if (!*more) break;
      if (entry.kind == Kind::kGlobalHeader) continue;
      const std::string name = prefix + entry.name;
      if (auto r = flush(&name); !r) return r;
      std::string path = entry.name;
      if (path.ends_with('/')) path.pop_back();
      Result<> r;
      if (entry.kind == Kind::kDirectory) {
        if (const auto sub = repo.submodules.find(path); sub != repo.submodules.end()) {
          pending.emplace(name, std::pair(path, sub->second.get()));
          continue;
        }
        auto id = id_for(repo, path, TarWriter::needs_object_id(name, 0));
        if (!id) return std::unexpected(id.error());
        r = tar_->write_directory(name, mtime_, *id);
      } else if (entry.kind == Kind::kSymlink) {
        auto id = id_for(repo, path, TarWriter::link_needs_object_id(name, entry.link_target));
        if (!id) return std::unexpected(id.error());
        r = tar_->write_symlink(name, entry.link_target, mtime_, *id);
      } else if (entry.kind == Kind::kRegular) {
        auto id = id_for(repo, path, TarWriter::needs_object_id(name, entry.size));
        if (!id) return std::unexpected(id.error());
        r = copy_file(reader, entry, name, *id);
      } else {
        r = fail("git archive of " + repo.commit + " wrote " + entry.name +
                 ", of a kind it never writes");
      }
      if (!r) return r;
    }
    return flush(nullptr);
  }

  Result<> copy_file(TarReader& reader, const Entry& entry, const std::string& name,
                     const std::string& id) {
    const auto mode = static_cast<uint32_t>(entry.mode & 07777);
    if (auto r = tar_->begin_file(name, mode, entry.size, mtime_, id); !r) return r;
    for (;;) {
      auto chunk = reader.read_chunk();
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) break;
      if (auto r = tar_->write_data(*chunk); !r) return r;
    }
    return tar_->end_file();
  }

  const Git& git_;
  const GitCommit& c_;
  TarWriter* tar_ = nullptr;
  uint64_t mtime_ = 0;
  unsigned repositories_ = 0, archives_ = 0;
};

}  // namespace

Result<> pack_git_commit(const Git& git, const GitCommit& commit, ByteSink& out) {
  Packer packer(git, commit);
  Result<> r = packer.pack(out);
  std::error_code ignored;
  std::filesystem::remove_all(commit.work, ignored);
  return r;
}

}  // namespace fenu::payload
