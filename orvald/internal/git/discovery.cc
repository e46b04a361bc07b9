#include "orvald/internal/git/discovery.h"

#include <errno.h>
#include <sys/stat.h>

#include <utility>

#include "absl/strings/str_format.h"
#include "common/list_folder.h"
#include "common/path.h"
#include "common/status.h"

namespace orvald::git {
namespace {

// Causes the walk passes over rather than fails on: the entry vanished, or may not be read.
// EPERM is what privacy-protected folders answer (and what a security module may), so it
// counts as a refusal like EACCES.
bool Passable(int err) { return err == ENOENT || err == EACCES || err == EPERM; }

}  // namespace

RepoDiscover::RepoDiscover(std::string home, absl::flat_hash_set<std::string> ignore,
                           Clock clock)
    : skip_{std::move(home), std::move(ignore)},
      clean_home_(skip_.home.empty() ? "" : common::JoinPath(skip_.home, ".")),
      cache_(kCacheSize, kCacheTTL, std::move(clock)) {}

absl::StatusOr<RepoList> RepoDiscover::DiscoveryGitRepositories(const std::string& root) {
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
    if (skip_.Skips(path)) continue;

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
      new RepoDiscover(SkipRules::Process().home, SkipRules::Process().ignore);
  return instance->DiscoveryGitRepositories(root);
}

}  // namespace orvald::git
