/*
 * Reduces one repository's git history to totals, day counts and the user's recent commits.
 * ReadHistoryFacts needs a head to go on, then walks the commits twice: for the oldest root and,
 * if the user is known, for the commits whose author matches. A second git read adds the changed
 * files of the newest ones. A missing head or user is recorded in the facts under an OK result,
 * while a failed read is returned as an error and yields no facts.
 */
#include "orvald/internal/biz/repo_facts/facts.h"

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "common/status.h"
#include "orvald/internal/git/commands.h"
#include "orvald/internal/git/history.h"

namespace orvald::repo_facts {
namespace {

// The zone counts too: 09:00 +0200 and 07:00 +0000 are one instant but differ here, as their
// calendar days can.
bool SameTime(const git::CommitTime& a, const git::CommitTime& b) {
  return a.time == b.time && a.zone == b.zone;
}

// Days since 1970-01-01 on the commit's own calendar: 2024-05-11 23:30 -0500 gives 19854, the
// number of 11 May, although it is 12 May in UTC.
int64_t DayNumber(const git::CommitTime& t) {
  return absl::ToCivilDay(t.time, t.zone) - absl::CivilDay(1970, 1, 1);
}

}  // namespace

bool UserCommit::operator==(const UserCommit& o) const {
  return hash == o.hash && SameTime(authored, o.authored) && SameTime(committed, o.committed) &&
         reach == o.reach && changes == o.changes;
}

bool HistoryFacts::operator==(const HistoryFacts& o) const {
  return head_status == o.head_status && head_output == o.head_output &&
         SameTime(head, o.head) && created == o.created && user_status == o.user_status &&
         user_output == o.user_output && email == o.email &&
         commits_all_refs == o.commits_all_refs && commits == o.commits &&
         committer_days == o.committer_days && author_days == o.author_days &&
         recent == o.recent;
}

absl::StatusOr<HistoryFacts> ReadHistoryFacts(const std::string& repo, const std::string& head,
                                              const absl::StatusOr<std::string>& email,
                                              const std::string& email_output,
                                              absl::CivilDay day, absl::TimeZone local) {
  HistoryFacts f;
  f.user_output = email_output;
  if (email.ok()) {
    f.email = *email;
  } else {
    f.user_status = email.status();
  }
  if (head.empty()) {
    git::NoHistory none = git::WhyNoHistory(repo);
    // A commit since the refs were read: the caller reads again.
    if (none.status.ok()) return common::Error("HEAD moved while it was read");
    f.head_status = none.status;
    f.head_output = std::move(none.output);
    return f;
  }
  absl::StatusOr<git::History> h = git::ReadHistory(repo, head);
  if (!h.ok()) return h.status();

  const git::Commit& head_commit = h->commits[static_cast<size_t>(h->head)];
  f.head = head_commit.committed;
  // Starting from HEAD's time keeps created from being later than head, even if every root carries
  // a later date.
  f.created = head_commit.committed.time;
  for (const git::Commit& c : h->commits) {
    if (c.reach && c.parents.empty()) f.created = std::min(f.created, c.committed.time);
  }

  if (!f.user_status.ok()) return f;
  absl::StatusOr<git::AuthorPattern> pattern = git::AuthorPattern::Compile(*email);
  if (!pattern.ok()) {
    f.user_status = pattern.status();
    return f;
  }
  const std::vector<bool> mine = pattern->MatchAuthors(*h);

  // Both windows open at local midnight: for 13 May 2024, changes_from is the start of 27 April.
  const absl::Time recent_from = absl::FromCivil(day - kRecentDays, local);
  const absl::Time changes_from = absl::FromCivil(day - kChangesDays, local);
  absl::flat_hash_set<int64_t> committer_days, author_days;
  std::vector<std::string> changed, merges;
  for (const git::Commit& c : h->commits) {
    if (!mine[static_cast<size_t>(c.author)]) continue;
    ++f.commits_all_refs;
    if (!c.reach) continue;
    ++f.commits;
    committer_days.insert(DayNumber(c.committed));
    author_days.insert(DayNumber(c.authored));
    // Comes after the totals and day sets, which cover the whole branch; only the list of recent
    // commits is cut by the window.
    if (*c.reach < recent_from) continue;
    f.recent.push_back(
        UserCommit{std::string(c.hash), c.authored, c.committed, *c.reach, std::nullopt});
    if (*c.reach >= changes_from) {
      changed.emplace_back(c.hash);
      if (c.parents.size() > 1) merges.emplace_back(c.hash);
    }
  }
  f.committer_days = committer_days.size();
  f.author_days = author_days.size();

  if (!changed.empty()) {
    absl::StatusOr<absl::flat_hash_map<std::string, git::CommitChanges>> changes =
        git::ReadCommitChanges(repo, changed, merges);
    if (!changes.ok()) return changes.status();
    for (UserCommit& c : f.recent) {
      if (auto it = changes->find(c.hash); it != changes->end()) c.changes = std::move(it->second);
    }
  }
  return f;
}

}  // namespace orvald::repo_facts
