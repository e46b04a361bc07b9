#ifndef ORVALD_INTERNAL_BIZ_REPO_FACTS_SERVICE_H_
#define ORVALD_INTERNAL_BIZ_REPO_FACTS_SERVICE_H_

// RepoFactsService hands out a repository's facts (facts.h), reading them only when what they
// depend on has changed, and sharing one reading among the callers that need it at once.
//
// Facts are kept in memory and in a Store on disk, each with the key it was read under:
//   history facts   the local day, every ref with its target (HEAD included), the user's
//                   address as git reports it;
//   tree facts      the local day and the stamp of the repository's files (refs, HEAD,
//                   configuration, index).
// On every call the repository's files are stamped (git::ReadStamp, no process). Kept facts
// with the same stamp and day are answered at once; otherwise the exact key is asked for (the
// refs and the user's address, read in process where the library reads what git would, else
// by git) and, when it too is unchanged, the kept facts are answered and re-stamped. Only then
// are the facts read again, and kept.
// So a new commit, a changed user.email, a checkout or a new day each give fresh facts, and a
// restarted daemon answers from the disk. A working tree edited without any git command is
// seen on the next day or the next change git records.
//
// Two callers asking for the same facts of the same repository at once share one reading: the
// second waits for the first and then finds the facts kept. A reading, once started, runs to
// its end even when its caller has gone, and fills the caches.
//
// Thread-safe.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "common/expiring_lru_cache.h"
#include "common/keyed_mutex.h"
#include "orvald/internal/biz/repo_facts/facts.h"
#include "orvald/internal/biz/repo_facts/store.h"

namespace orvald::repo_facts {

class RepoFactsService {
 public:
  using Clock = std::function<absl::Time()>;

  // How many repositories' facts of each kind are kept in memory (the disk keeps all).
  static constexpr size_t kMemoryEntries = 1000;

  // `clock` says what day it is, in `local`.
  explicit RepoFactsService(Store store, Clock clock = [] { return absl::Now(); },
                            absl::TimeZone local = absl::LocalTimeZone());

  RepoFactsService(const RepoFactsService&) = delete;
  RepoFactsService& operator=(const RepoFactsService&) = delete;

  // The history facts of `repo`. A repository whose current branch has no commit, or a folder
  // that is no repository, gives facts whose head_status says so. Failures: git's, when the
  // history could not be read.
  absl::StatusOr<std::shared_ptr<const HistoryFacts>> History(const std::string& repo);

  // The tree facts of `repo`, made by `read` when none are kept for the repository's present
  // stamp and day. `read`'s failures are passed on and nothing is kept.
  absl::StatusOr<std::shared_ptr<const StatusTree>> GetStatusTree(
      const std::string& repo, const std::function<absl::StatusOr<StatusTree>()>& read);
  absl::StatusOr<std::shared_ptr<const DetailTree>> GetDetailTree(
      const std::string& repo, const std::function<absl::StatusOr<DetailTree>()>& read);

  // The clock and zone the facts are read with; callers answer "since N days ago" with them.
  absl::Time Now() const { return clock_(); }
  absl::TimeZone local() const { return local_; }

 private:
  template <typename T>
  using Kept = std::shared_ptr<const Stored<T>>;

  template <typename T>
  absl::StatusOr<std::shared_ptr<const T>> Tree(
      const std::string& repo, const char* kind,
      common::ExpiringLruCache<std::string, Kept<T>>& mem,
      const std::function<std::optional<Stored<T>>()>& load,
      const std::function<absl::StatusOr<T>()>& read);

  std::string DayKey() const;

  const Store store_;
  const Clock clock_;
  const absl::TimeZone local_;
  common::KeyedMutex reading_;
  common::ExpiringLruCache<std::string, Kept<HistoryFacts>> history_;
  common::ExpiringLruCache<std::string, Kept<StatusTree>> status_;
  common::ExpiringLruCache<std::string, Kept<DetailTree>> detail_;
};

}  // namespace orvald::repo_facts

#endif  // ORVALD_INTERNAL_BIZ_REPO_FACTS_SERVICE_H_
