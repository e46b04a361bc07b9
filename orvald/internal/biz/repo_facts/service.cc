/*
 * Answers requests for facts from memory, then from the store on disk, and reads them only when
 * neither copy is current. Each request locks its kind and repository, stamps the repository's
 * files and compares stamp and local day with the kept entry. History has a second check, on refs
 * and user, that lets an entry outlive a changed stamp; tree facts have none and are made by the
 * caller's function. Fresh facts go to memory and disk, except those of a folder whose refs cannot
 * be read.
 */
#include "orvald/internal/biz/repo_facts/service.h"

#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "orvald/internal/git/commands.h"
#include "orvald/internal/git/refs.h"

namespace orvald::repo_facts {
namespace {

// The key of history facts beyond the day: the refs and the user as git reports them.
std::string HistoryKey(const std::string& day, const git::Refs& refs,
                       const git::ConfiguredEmail& email) {
  // The day must come first: History recognizes a kept key of today by this prefix.
  std::string key = absl::StrCat(day, "refs ", refs.digest, "\n");
  if (email.email.ok()) {
    absl::StrAppend(&key, "user ", *email.email);
  } else {
    absl::StrAppend(&key, "no user ", email.email.status().ToString(), "\n", email.output);
  }
  return key;
}

template <typename T>
std::shared_ptr<const Stored<T>> Share(Stored<T> s) {
  return std::make_shared<const Stored<T>>(std::move(s));
}

template <typename T>
std::shared_ptr<const T> FactsOf(std::shared_ptr<const Stored<T>> s) {
  // Points at the facts but shares ownership of the whole entry, so a caller's pointer stays valid
  // after the cache has dropped or replaced the entry.
  return std::shared_ptr<const T>(s, &s->facts);
}

}  // namespace

RepoFactsService::RepoFactsService(Store store, Clock clock, absl::TimeZone local)
    : store_(std::move(store)),
      clock_(std::move(clock)),
      local_(local),
      history_(kMemoryEntries, absl::InfiniteDuration()),
      status_(kMemoryEntries, absl::InfiniteDuration()),
      detail_(kMemoryEntries, absl::InfiniteDuration()) {}

std::string RepoFactsService::DayKey() const {
  // Gives for example "day 2024-05-13\n"; the line end closes the date before the rest of a
  // history key follows.
  return absl::StrCat("day ", absl::FormatCivilTime(absl::ToCivilDay(clock_(), local_)), "\n");
}

absl::StatusOr<std::shared_ptr<const HistoryFacts>> RepoFactsService::History(
    const std::string& repo) {
  // Held until the return, so a second caller finds the first one's result in memory. The kind in
  // the name lets history and tree facts of one repository be read side by side.
  common::KeyedMutex::Lock lock = reading_.Acquire(absl::StrCat("history\n", repo));
  const std::string day = DayKey();
  // Taken before anything is read. If the repository changes during the reading, the facts carry
  // the older stamp and the next call checks again; a stamp taken afterwards could pass old facts
  // off as current.
  const git::Stamp stamp = git::ReadStamp(repo);
  auto current = [&](const Kept<HistoryFacts>& k) {
    return k != nullptr && k->stamp.refs == stamp.refs && absl::StartsWith(k->key, day);
  };

  Kept<HistoryFacts> mem = history_.Get(repo).value_or(nullptr);
  if (current(mem)) return FactsOf(mem);
  Kept<HistoryFacts> disk;
  if (std::optional<Stored<HistoryFacts>> loaded = store_.LoadHistory(repo)) {
    disk = Share(*std::move(loaded));
  }
  if (current(disk)) {
    history_.Add(repo, disk);
    return FactsOf(disk);
  }

  const absl::StatusOr<git::Refs> refs = git::ReadRefs(repo);
  const git::ConfiguredEmail email = git::ReadUserEmail(repo);
  const absl::CivilDay today = absl::ToCivilDay(clock_(), local_);
  if (!refs.ok()) {
    // No repository here (or none git can read): say why, in git's words, and keep nothing.
    absl::StatusOr<HistoryFacts> facts =
        ReadHistoryFacts(repo, "", email.email, email.output, today, local_);
    if (!facts.ok()) return facts.status();
    return std::make_shared<const HistoryFacts>(*std::move(facts));
  }
  const std::string key = HistoryKey(day, *refs, email);
  for (const Kept<HistoryFacts>& kept : {mem, disk}) {
    if (kept == nullptr || kept->key != key) continue;
    // Kept entries are const and may be in use by other callers, so the new stamp goes on a copy.
    Kept<HistoryFacts> restamped = Share(Stored<HistoryFacts>{key, stamp, kept->facts});
    history_.Add(repo, restamped);
    store_.Save(repo, *restamped);
    return FactsOf(restamped);
  }

  absl::StatusOr<HistoryFacts> facts =
      ReadHistoryFacts(repo, refs->head, email.email, email.output, today, local_);
  if (!facts.ok()) return facts.status();
  Kept<HistoryFacts> fresh = Share(Stored<HistoryFacts>{key, stamp, *std::move(facts)});
  history_.Add(repo, fresh);
  store_.Save(repo, *fresh);
  return FactsOf(fresh);
}

template <typename T>
absl::StatusOr<std::shared_ptr<const T>> RepoFactsService::Tree(
    const std::string& repo, const char* kind,
    common::ExpiringLruCache<std::string, Kept<T>>& mem_cache,
    const std::function<std::optional<Stored<T>>()>& load,
    const std::function<absl::StatusOr<T>()>& read) {
  common::KeyedMutex::Lock lock = reading_.Acquire(absl::StrCat(kind, "\n", repo));
  const std::string day = DayKey();
  const git::Stamp stamp = git::ReadStamp(repo);
  auto current = [&](const Kept<T>& k) {
    // Compares the whole stamp, where History looks at its refs part only; any difference leads to
    // a new read.
    return k != nullptr && k->stamp == stamp && k->key == day;
  };
  Kept<T> mem = mem_cache.Get(repo).value_or(nullptr);
  if (current(mem)) return FactsOf(mem);
  if (std::optional<Stored<T>> loaded = load()) {
    Kept<T> disk = Share(*std::move(loaded));
    if (current(disk)) {
      mem_cache.Add(repo, disk);
      return FactsOf(disk);
    }
  }
  absl::StatusOr<T> facts = read();
  if (!facts.ok()) return facts.status();
  Kept<T> fresh = Share(Stored<T>{day, stamp, *std::move(facts)});
  mem_cache.Add(repo, fresh);
  store_.Save(repo, *fresh);
  return FactsOf(fresh);
}

absl::StatusOr<std::shared_ptr<const StatusTree>> RepoFactsService::GetStatusTree(
    const std::string& repo, const std::function<absl::StatusOr<StatusTree>()>& read) {
  return Tree<StatusTree>(
      repo, "status", status_, [&] { return store_.LoadStatusTree(repo); }, read);
}

absl::StatusOr<std::shared_ptr<const DetailTree>> RepoFactsService::GetDetailTree(
    const std::string& repo, const std::function<absl::StatusOr<DetailTree>()>& read) {
  return Tree<DetailTree>(
      repo, "detail", detail_, [&] { return store_.LoadDetailTree(repo); }, read);
}

}  // namespace orvald::repo_facts
