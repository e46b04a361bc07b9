#include "orvald/internal/git/history.h"

#include <queue>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "common/process.h"
#include "common/status.h"
#include "orvald/internal/git/run.h"

namespace orvald::git {
namespace {

// One commit a line; fields apart by NUL, which no name, address or date can hold. Raw
// times and the %ai/%ci offsets: neither depends on log.date. %an and %ae are the recorded
// identity, as --author sees it (not the mail map's).
constexpr char kFormat[] = "--format=tformat:%H%x00%P%x00%an <%ae>%x00%at %ai%x00%ct %ci";

// The fixed zones of the offsets met so far: a history holds a handful, and making a zone
// takes a lock and a lookup by name.
class Zones {
 public:
  absl::TimeZone At(int offset) {
    auto [it, added] = zones_.try_emplace(offset);
    if (added) it->second = absl::FixedTimeZone(offset);
    return it->second;
  }

 private:
  absl::flat_hash_map<int, absl::TimeZone> zones_;
};

// "<unix seconds> <YYYY-MM-DD HH:MM:SS +HHMM>".
bool ParseRawTime(absl::string_view field, Zones& zones, CommitTime* out) {
  const size_t blank = field.find(' ');
  int64_t seconds = 0;
  if (blank == absl::string_view::npos || field.size() < 5 ||
      !absl::SimpleAtoi(field.substr(0, blank), &seconds)) {
    return false;
  }
  const absl::string_view off = field.substr(field.size() - 5);
  if (off[0] != '+' && off[0] != '-') return false;
  int hhmm = 0;
  if (!absl::SimpleAtoi(off.substr(1), &hhmm)) return false;
  const int offset = (off[0] == '-' ? -1 : 1) * ((hhmm / 100) * 3600 + (hhmm % 100) * 60);
  out->time = absl::FromUnixSeconds(seconds);
  out->zone = zones.At(offset);
  return true;
}

// Commit::reach for every commit on the current branch: the widest path from HEAD, where a
// path is as wide as its oldest commit.
void ComputeReach(History* h) {
  if (h->head < 0) return;
  using Item = std::pair<absl::Time, int32_t>;
  std::priority_queue<Item> queue;
  Commit& head = h->commits[static_cast<size_t>(h->head)];
  head.reach = head.committed.time;
  queue.emplace(*head.reach, h->head);
  while (!queue.empty()) {
    const auto [reach, i] = queue.top();
    queue.pop();
    const Commit& c = h->commits[static_cast<size_t>(i)];
    if (reach < *c.reach) continue;  // a wider path was found after this one was queued
    for (int32_t p : c.parents) {
      Commit& parent = h->commits[static_cast<size_t>(p)];
      const absl::Time through = std::min(reach, parent.committed.time);
      if (!parent.reach || through > *parent.reach) {
        parent.reach = through;
        queue.emplace(through, p);
      }
    }
  }
}

}  // namespace

absl::StatusOr<History> ParseHistory(std::string output, const std::string& head) {
  History h;
  h.text = std::move(output);
  const absl::string_view text = h.text;
  Zones zones;
  absl::flat_hash_map<absl::string_view, int32_t> index;
  absl::flat_hash_map<absl::string_view, int32_t> authors;
  std::vector<absl::string_view> parent_fields;
  for (absl::string_view line : absl::StrSplit(text, '\n', absl::SkipEmpty())) {
    absl::string_view f[5];
    size_t n = 0;
    for (absl::string_view field : absl::StrSplit(line, '\0')) {
      if (n == 5) break;
      f[n++] = field;
    }
    Commit c;
    if (n != 5 || f[0].empty() || f[0].size() + f[1].size() + f[2].size() + f[3].size() +
                                          f[4].size() + 4 != line.size() ||
        !ParseRawTime(f[3], zones, &c.authored) || !ParseRawTime(f[4], zones, &c.committed)) {
      return common::Error(absl::StrCat("unexpected log line: ", line.substr(0, 200)));
    }
    c.hash = f[0];
    auto [it, added] = authors.try_emplace(f[2], static_cast<int32_t>(h.authors.size()));
    if (added) h.authors.emplace_back(f[2]);
    c.author = it->second;
    index.emplace(c.hash, static_cast<int32_t>(h.commits.size()));
    parent_fields.push_back(f[1]);
    h.commits.push_back(std::move(c));
  }
  for (size_t i = 0; i < h.commits.size(); ++i) {
    for (absl::string_view p : absl::StrSplit(parent_fields[i], ' ', absl::SkipEmpty())) {
      // A shallow clone's boundary names parents that were never fetched.
      if (auto it = index.find(p); it != index.end()) h.commits[i].parents.push_back(it->second);
    }
  }
  if (!head.empty()) {
    auto it = index.find(head);
    if (it == index.end()) {
      return common::Error(absl::StrCat("HEAD ", head, " is not in the history"));
    }
    h.head = it->second;
  }
  ComputeReach(&h);
  return h;
}

absl::StatusOr<History> ReadHistory(const std::string& repo, const std::string& head) {
  common::ProcessResult r =
      Run(repo, {"log", "--all", "--no-color", "--no-show-signature", kFormat});
  if (!r.status.ok()) return r.status;
  return ParseHistory(std::move(r.output), head);
}

absl::StatusOr<AuthorPattern> AuthorPattern::Compile(const std::string& pattern) {
  AuthorPattern p;
  // git's default pattern type; REG_NEWLINE as git compiles it.
  if (::regcomp(&p.re_, pattern.c_str(), REG_NEWLINE | REG_NOSUB) != 0) {
    return common::Error("exit status 128");
  }
  p.compiled_ = true;
  return p;
}

AuthorPattern::AuthorPattern(AuthorPattern&& other) noexcept
    : re_(other.re_), compiled_(other.compiled_) {
  other.compiled_ = false;
}

AuthorPattern::~AuthorPattern() {
  if (compiled_) ::regfree(&re_);
}

bool AuthorPattern::Matches(const std::string& ident) const {
  return ::regexec(&re_, ident.c_str(), 0, nullptr, 0) == 0;
}

std::vector<bool> AuthorPattern::MatchAuthors(const History& history) const {
  std::vector<bool> match;
  match.reserve(history.authors.size());
  for (const std::string& a : history.authors) match.push_back(Matches(a));
  return match;
}

}  // namespace orvald::git
