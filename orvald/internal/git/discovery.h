#ifndef ORVALD_INTERNAL_GIT_DISCOVERY_H_
#define ORVALD_INTERNAL_GIT_DISCOVERY_H_

// Finding the user's git repositories under a folder. The folders left alone are those of
// skip_rules.h.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "common/expiring_lru_cache.h"
#include "orvald/internal/git/skip_rules.h"

namespace orvald::git {

// A list of repository folders. Lists come out of a cache shared by every caller, so they are
// handed out read-only.
using RepoList = std::shared_ptr<const std::vector<std::string>>;

// Repository discovery with a cache of the last 10 roots, each served for 10 minutes after
// its walk (reading does not extend that). Walks are serialised by `lock`; the cache has its
// own lock, so a hit never waits for a running walk. A caller that misses looks in the cache
// again once it holds `lock`, so callers that miss the same root together share one walk and
// get the very same list. Thread-safe.
class RepoDiscover {
 public:
  using Clock = std::function<absl::Time()>;

  static constexpr size_t kCacheSize = 10;
  static constexpr absl::Duration kCacheTTL = absl::Minutes(10);

  // `home` and `ignore` are the skip rules (the process-wide instance passes
  // SkipRules::Process()); `clock` drives the cache's expiry.
  RepoDiscover(std::string home, absl::flat_hash_set<std::string> ignore,
               Clock clock = [] { return absl::Now(); });

  RepoDiscover(const RepoDiscover&) = delete;
  RepoDiscover& operator=(const RepoDiscover&) = delete;

  // The repository folders under `root` (the root included), in walk order: entries of each
  // folder in lexical order of their names, symbolic links neither followed nor listed. A
  // folder holding a ".git" entry (folder or file) is listed and not entered, except the
  // home folder: `home`, compared as a path after lexical cleaning ("H/" is H), is never
  // listed and is entered like any other folder, so a home kept under git (dotfiles) still
  // shows the repositories below it. Skipped folders (the skip set, dot folders of the home
  // folder) are not entered. Entries that vanish (ENOENT) or may not be read (EACCES, and
  // EPERM as privacy-protected folders answer) are passed over; a root that does not exist
  // gives an empty list. Any other failure: "error walking the path <root>: <cause>", and
  // nothing is cached. A walk, once started, runs to its end.
  absl::StatusOr<RepoList> DiscoveryGitRepositories(const std::string& root);

 private:
  absl::StatusOr<std::vector<std::string>> Walk(const std::string& root) const;
  bool IsHome(const std::string& path) const;

  const SkipRules skip_;
  const std::string clean_home_;  // skip_.home cleaned lexically; empty when that is
  common::ExpiringLruCache<std::string, RepoList> cache_;
  // std::mutex rather than absl::Mutex: the system's Abseil is not built for ThreadSanitizer.
  std::mutex lock_;
};

// The process-wide instance's DiscoveryGitRepositories with a background context.
absl::StatusOr<RepoList> DiscoveryGitRepositories(const std::string& root);

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_DISCOVERY_H_
