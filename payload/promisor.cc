/*
 * Copies the partial-clone settings of one git repository into another, so that git can fetch
 * missing objects there from the same remotes. One git config call lists the candidate keys; its
 * output is parsed into a map and an ordered list of promisor names, and the settings built from
 * those are written one git run at a time. A repository with no promisor gives an empty list and
 * no writes.
 */
#include "payload/promisor.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace fenu::payload {

Result<std::vector<std::string>> borrow_promisor(const Git& git, const std::string& git_dir,
                                                 const std::string& clean) {
  // With -z each item ends in a NUL and a newline parts the key from its value, so a value may
  // itself hold newlines.
  auto listed = git.run({"--git-dir=" + git_dir, "config", "-z", "--get-regexp",
                         "^remote\\..*\\.(promisor|url|partialclonefilter)$|"
                         "^extensions\\.partialclone$"});
  if (!listed) return std::unexpected(listed.error());
  if (listed->status != 0) return std::vector<std::string>{};  // none of them
  std::map<std::string, std::string> config;
  std::vector<std::string> remotes;  // the promisors, the extension's first
  for (std::string_view rest = listed->out; !rest.empty();) {
    const std::string_view item = rest.substr(0, rest.find('\0'));
    rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    const size_t newline = item.find('\n');
    if (newline == std::string_view::npos) continue;
    const std::string key(item.substr(0, newline)), value(item.substr(newline + 1));
    config.emplace(key, value);
    if (key.ends_with(".promisor") && value == "true") {
      // 7 is the length of "remote." and 9 that of ".promisor": of the 22 characters of
      // "remote.origin.promisor" the 6 of "origin" are left.
      const std::string name = key.substr(7, key.size() - 7 - 9);
      if (std::find(remotes.begin(), remotes.end(), name) == remotes.end()) remotes.push_back(name);
    }
  }
  if (const auto extension = config.find("extensions.partialclone");
      extension != config.end() && !extension->second.empty()) {
    // Erased first, so that a name already listed moves to the front instead of standing there
    // twice.
    std::erase(remotes, extension->second);
    remotes.insert(remotes.begin(), extension->second);
  }
  if (remotes.empty()) return remotes;
  std::vector<std::vector<std::string>> settings = {{"core.repositoryformatversion", "1"},
                                                    {"extensions.partialclone", remotes.front()}};
  for (const std::string& name : remotes) {
    const std::string remote = "remote." + name;
    const auto url = config.find(remote + ".url");
    if (url == config.end()) continue;
    settings.push_back({remote + ".url", url->second});
    settings.push_back({remote + ".promisor", "true"});
    if (const auto filter = config.find(remote + ".partialclonefilter"); filter != config.end())
      settings.push_back({remote + ".partialclonefilter", filter->second});
  }
  for (const auto& setting : settings) {
    if (auto r = git.output({"--git-dir=" + clean, "config", setting[0], setting[1]}); !r)
      return std::unexpected(r.error());
  }
  return remotes;
}

}  // namespace fenu::payload
