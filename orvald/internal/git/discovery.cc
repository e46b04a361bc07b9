#include "orvald/internal/git/discovery.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/strip.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_replace.h"
#include "common/home.h"
#include "common/list_folder.h"
#include "common/path.h"
#include "common/status.h"

namespace orvald::git {
namespace {

struct ProcessValues {
  std::string home;
  absl::flat_hash_set<std::string> ignore;
};

const ProcessValues& Values() {
  static const ProcessValues* const values = [] {
    auto* v = new ProcessValues;
    absl::StatusOr<std::string> h = common::HomeDir();
    if (!h.ok()) {
      // The set stays empty: discovery then skips no well-known folders.
      std::string line = absl::StrCat("get home dir failed: ", " ", h.status().message(), "\n");
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
      return v;
    }
    v->home = *h;
    v->ignore = WellKnowIgnorePathsFor(v->home);
    return v;
  }();
  return *values;
}

// Causes the walk passes over rather than fails on: the entry vanished, or may not be read.
// EPERM is what privacy-protected folders answer (and what a security module may), so it
// counts as a refusal like EACCES.
bool Passable(int err) { return err == ENOENT || err == EACCES || err == EPERM; }

}  // namespace

absl::flat_hash_set<std::string> WellKnowIgnorePathsFor(absl::string_view home) {
  absl::flat_hash_set<std::string> set;
  if (home.empty()) return set;
  for (const char* suffix :
       {"/.nix-defexpr", "/.vscode", "/.vscode-server", "/.cache", "/.config", "/.gradle",
        "/.rustup", "/.cargo", "/.npm", "/.m2", "/.gvm", "/.local", "/.npm-packages", "/go",
        "/.local/share", "/Library", "/Applications", "/Pictures"}) {
    set.insert(absl::StrCat(home, suffix));
  }
  return set;
}

void InitProcessValues() { Values(); }

const std::string& home() { return Values().home; }

const absl::flat_hash_set<std::string>& wellKnowIgnorePaths() { return Values().ignore; }

absl::StatusOr<std::string> HomeDirectory(const std::shared_ptr<common::Context>& ctx) {
  absl::StatusOr<std::string> h = common::HomeDir();
  if (!h.ok()) return common::Annotate("get home directory", h.status());
  return h;
}

bool isHomeDirectoryDotDirectory(absl::string_view path, absl::string_view home) {
  std::string rest(path);
  if (!home.empty()) rest = absl::StrReplaceAll(rest, {{home, ""}});
  absl::string_view left = rest;
  while (absl::ConsumePrefix(&left, "/")) {
  }
  return !left.empty() && left.front() == '.';
}

RepoDiscover::RepoDiscover(std::string home, absl::flat_hash_set<std::string> ignore,
                           Clock clock)
    : home_(std::move(home)),
      clean_home_(home_.empty() ? "" : common::JoinPath(home_, ".")),
      ignore_(std::move(ignore)),
      cache_(kCacheSize, kCacheTTL, std::move(clock)) {}

absl::StatusOr<RepoList> RepoDiscover::DiscoveryGitRepositories(
    const std::shared_ptr<common::Context>& ctx, const std::string& root) {
  // A hit never waits for a running walk.
  if (std::optional<RepoList> hit = cache_.Get(root)) return *hit;

  std::lock_guard guard(lock_);
  // Looked up again: a caller that missed while another walked the same root gets that walk's
  // list instead of walking again.
  if (std::optional<RepoList> hit = cache_.Get(root)) return *hit;
  absl::StatusOr<std::vector<std::string>> repos = Walk(root);
  if (!repos.ok()) {
    return common::Error(
        absl::StrFormat("error walking the path %s: %s", root, repos.status().message()));
  }
  auto list = std::make_shared<const std::vector<std::string>>(*std::move(repos));
  cache_.Add(root, list);
  return list;
}

absl::StatusOr<std::vector<std::string>> RepoDiscover::Walk(const std::string& root) const {
  std::vector<std::string> repos;
  // Depth first with an explicit stack of paths still to visit; children are pushed in
  // reverse so they come off in lexical order.
  std::vector<std::string> pending = {root};
  while (!pending.empty()) {
    std::string path = std::move(pending.back());
    pending.pop_back();

    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      const int err = errno;
      if (Passable(err)) continue;
      return common::PathError("lstat", path, err);
    }
    // Files and symbolic links (to folders too) are neither entered nor listed.
    if (!S_ISDIR(st.st_mode)) continue;
    if (ignore_.contains(path) || isHomeDirectoryDotDirectory(path, home_)) continue;

    // ".git" may be a folder or, for worktrees and submodule checkouts, a file. A home folder
    // kept under git (the dotfiles' history) is no project: listed, it would hide every
    // repository below it and stand for the size of the whole home.
    struct stat git_st;
    if (::stat(common::JoinPath(path, ".git").c_str(), &git_st) == 0 && !IsHome(path)) {
      repos.push_back(path);
      continue;
    }

    absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(path);
    if (!entries.ok()) {
      if (Passable(common::ErrnoOf(entries.status()))) continue;
      return entries.status();
    }
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      pending.push_back(common::JoinPath(path, it->name));
    }
  }
  return repos;
}

bool RepoDiscover::IsHome(const std::string& path) const {
  // Cleaned lexically, so that "H/" as the root is the home too.
  return !clean_home_.empty() && common::JoinPath(path, ".") == clean_home_;
}

absl::StatusOr<RepoList> DiscoveryGitRepositories(const std::string& root) {
  static RepoDiscover* const instance =
      new RepoDiscover(home(), wellKnowIgnorePaths());
  return instance->DiscoveryGitRepositories(common::Context::Background(), root);
}

}  // namespace orvald::git
