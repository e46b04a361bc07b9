#include "orvald/internal/git/history.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <queue>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/numbers.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "common/process.h"
#include "common/list_folder.h"
#include "common/nul.h"
#include "common/path.h"
#include "common/status.h"
#include "orvald/internal/git/config_files.h"
#include "orvald/internal/git/libgit2.h"
#include "orvald/internal/git/refs.h"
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

namespace {

// `t` as the format above writes it: "<unix seconds> <sign><HHMM>".
void AppendTime(const git_time& t, std::string* out) {
  const int minutes = t.offset < 0 ? -t.offset : t.offset;
  absl::StrAppendFormat(out, "%d %c%02d%02d", t.time, t.sign == '-' ? '-' : '+', minutes / 60,
                        minutes % 60);
}

// The history as the library reads it, in process, written as git writes it for the parser
// above; nullopt wherever the library's reading could differ from git's: the environment
// steers git, the repository has replacements, grafts, a shallow history or other worktrees
// (whose HEADs --all takes in), a commit is in another encoding or the library cannot read
// it, or a repository file is no regular file (the library would wait for ever on a pipe). A
// large repository (packs over kMaxPackBytes) is left to git, which reads long histories faster
// and without holding every commit in a cache.
std::optional<std::string> ReadHistoryInProcess(const std::string& repo) {
  constexpr off_t kMaxPackBytes = 4 << 20;
  if (EnvironmentSteersGit() || !ReadStamp(repo).plain) return std::nullopt;
  for (const char* name : {"GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE", "GIT_GRAFT_FILE",
                           "GIT_SHALLOW_FILE", "GIT_OBJECT_DIRECTORY",
                           "GIT_ALTERNATE_OBJECT_DIRECTORIES"}) {
    if (::getenv(name) != nullptr) return std::nullopt;
  }
  internal::InitLibgit2();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, repo.c_str(), 0, nullptr) != 0) return std::nullopt;
  const internal::Repository r(raw);
  const std::string common_dir = git_repository_commondir(r.get());
  struct stat st;
  for (const char* name : {"shallow", "info/grafts", "worktrees"}) {
    if (::stat(common::JoinPath(common_dir, name).c_str(), &st) == 0) return std::nullopt;
  }
  const std::string packs = common::JoinPath(common_dir, "objects/pack");
  std::vector<common::FolderEntry> entries;
  (void)common::ListFolder(packs, &entries);  // none: every object is loose
  off_t pack_bytes = 0;
  for (const common::FolderEntry& e : entries) {
    if (::stat(common::JoinPath(packs, e.name).c_str(), &st) == 0) pack_bytes += st.st_size;
  }
  if (pack_bytes > kMaxPackBytes) return std::nullopt;

  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, r.get()) != 0) return std::nullopt;
  const std::unique_ptr<git_revwalk, void (*)(git_revwalk*)> walk(raw_walk, git_revwalk_free);
  git_revwalk_sorting(walk.get(), GIT_SORT_TIME);

  // HEAD and every ref that leads to a commit; refs to other objects are passed over, as git
  // log passes them over.
  git_oid head;
  if (git_reference_name_to_id(&head, r.get(), "HEAD") == 0 &&
      git_revwalk_push(walk.get(), &head) != 0) {
    return std::nullopt;
  }
  git_reference_iterator* raw_it = nullptr;
  if (git_reference_iterator_new(&raw_it, r.get()) != 0) return std::nullopt;
  const std::unique_ptr<git_reference_iterator, void (*)(git_reference_iterator*)> it(
      raw_it, git_reference_iterator_free);
  git_reference* ref = nullptr;
  int rc;
  while ((rc = git_reference_next(&ref, it.get())) == 0) {
    const std::unique_ptr<git_reference, void (*)(git_reference*)> owned(ref,
                                                                         git_reference_free);
    if (absl::StartsWith(git_reference_name(ref), "refs/replace/")) return std::nullopt;
    git_object* peeled = nullptr;
    if (git_reference_peel(&peeled, ref, GIT_OBJECT_COMMIT) != 0) continue;
    const git_oid id = *git_object_id(peeled);
    git_object_free(peeled);
    if (git_revwalk_push(walk.get(), &id) != 0) return std::nullopt;
  }
  if (rc != GIT_ITEROVER) return std::nullopt;

  std::string text;
  git_oid id;
  char hex[GIT_OID_HEXSZ + 1] = {};
  while ((rc = git_revwalk_next(&id, walk.get())) == 0) {
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, r.get(), &id) != 0) return std::nullopt;
    const std::unique_ptr<git_commit, void (*)(git_commit*)> c(raw_commit, git_commit_free);
    const char* encoding = git_commit_message_encoding(c.get());
    if (encoding != nullptr && !absl::EqualsIgnoreCase(encoding, "UTF-8")) return std::nullopt;
    const git_signature* author = git_commit_author(c.get());
    const git_signature* committer = git_commit_committer(c.get());
    if (author == nullptr || committer == nullptr) return std::nullopt;
    absl::StrAppend(&text, git_oid_tostr(hex, sizeof(hex), &id), absl::string_view("\0", 1));
    for (unsigned i = 0; i < git_commit_parentcount(c.get()); ++i) {
      if (i > 0) text.push_back(' ');
      text.append(git_oid_tostr(hex, sizeof(hex), git_commit_parent_id(c.get(), i)));
    }
    absl::StrAppend(&text, absl::string_view("\0", 1), author->name, " <", author->email, ">",
                    absl::string_view("\0", 1));
    AppendTime(author->when, &text);
    text.push_back('\0');
    AppendTime(committer->when, &text);
    text.push_back('\n');
  }
  if (rc != GIT_ITEROVER) return std::nullopt;
  return text;
}

}  // namespace

absl::StatusOr<History> ReadHistory(const std::string& repo, const std::string& head) {
  if (common::HoldsNul(repo)) return common::NulError("repository", repo);
  if (std::optional<std::string> text = ReadHistoryInProcess(repo)) {
    return ParseHistory(*std::move(text), head);
  }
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
