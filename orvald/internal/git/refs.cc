#include "orvald/internal/git/refs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/strip.h"
#include "common/list_folder.h"
#include "common/nul.h"
#include "common/path.h"
#include "common/process.h"
#include "common/stable_hash.h"
#include "orvald/internal/git/config_files.h"
#include "orvald/internal/git/libgit2.h"
#include "orvald/internal/git/run.h"

namespace orvald::git {
namespace {

// What a stamp is made of: the files' identities, and whether each is what git expects there.
struct StampText {
  std::string text;
  bool plain = true;  // every file a regular one (or missing), every folder a folder
};

// Links are followed: a user's configuration is often a link into a repository of theirs, and
// what counts is the file it leads to.
void AddFile(const std::string& path, StampText* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    absl::StrAppend(&out->text, path, " -\n");
    return;
  }
  if (!S_ISREG(st.st_mode)) out->plain = false;
  absl::StrAppendFormat(&out->text, "%s %d %d %d %d.%09d\n", path, st.st_dev, st.st_ino,
                        st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Every file under `dir`, in name order; a folder's own time changes when a ref in it is
// made or removed.
void AddTree(const std::string& dir, StampText* out) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    absl::StrAppend(&out->text, dir, " -\n");
    return;
  }
  if (!S_ISDIR(st.st_mode)) out->plain = false;
  absl::StrAppendFormat(&out->text, "%s %d %d.%09d\n", dir, st.st_ino, st.st_mtim.tv_sec,
                        st.st_mtim.tv_nsec);
  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(dir);
  if (!entries.ok()) return;
  for (const common::FolderEntry& e : *entries) {
    const std::string path = common::JoinPath(dir, e.name);
    const bool is_dir = e.type == DT_DIR ||
                        (e.type == DT_UNKNOWN && ::lstat(path.c_str(), &st) == 0 &&
                         S_ISDIR(st.st_mode));
    if (is_dir) {
      AddTree(path, out);
    } else {
      AddFile(path, out);
    }
  }
}

// The text of a file that names a folder ("gitdir: ../x" or "../x"), resolved against `base`.
std::string LinkedFolder(const std::string& file, absl::string_view prefix,
                         const std::string& base) {
  // A link file is one short line; anything else is no link git would follow.
  std::optional<std::string> text = ReadSmallFile(file, 4096);
  if (!text) return "";
  absl::string_view target = absl::StripAsciiWhitespace(*text);
  if (!absl::ConsumePrefix(&target, prefix)) return "";
  target = absl::StripAsciiWhitespace(target);
  if (target.empty()) return "";
  if (target.front() == '/') return std::string(target);
  return common::JoinPath(base, std::string(target));
}

// The refs as the library reads them, in process; nullopt when it cannot open the repository
// the way git would (an extension it lacks, say), for git itself to answer.
std::optional<Refs> ReadRefsInProcess(const std::string& repo) {
  if (!ReadStamp(repo).plain) return std::nullopt;
  internal::InitLibgit2();
  git_repository* raw = nullptr;
  // Searching upwards from the folder, as `git -C <folder>` does.
  if (git_repository_open_ext(&raw, repo.c_str(), 0, nullptr) != 0) return std::nullopt;
  const internal::Repository r(raw);

  std::vector<std::string> lines;
  git_reference_iterator* raw_it = nullptr;
  if (git_reference_iterator_new(&raw_it, r.get()) != 0) return std::nullopt;
  git_reference* ref = nullptr;
  int rc;
  while ((rc = git_reference_next(&ref, raw_it)) == 0) {
    char oid[GIT_OID_HEXSZ + 1] = {};
    if (git_reference_type(ref) == GIT_REFERENCE_DIRECT) {
      git_oid_tostr(oid, sizeof(oid), git_reference_target(ref));
      lines.push_back(absl::StrCat(oid, " ", git_reference_name(ref)));
    } else {
      lines.push_back(absl::StrCat("-> ", git_reference_symbolic_target(ref), " ",
                                   git_reference_name(ref)));
    }
    git_reference_free(ref);
  }
  git_reference_iterator_free(raw_it);
  if (rc != GIT_ITEROVER) return std::nullopt;

  Refs refs;
  git_oid head;
  rc = git_reference_name_to_id(&head, r.get(), "HEAD");
  if (rc == 0) {
    char oid[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(oid, sizeof(oid), &head);
    refs.head = oid;
  } else if (rc != GIT_ENOTFOUND && rc != GIT_EUNBORNBRANCH) {
    return std::nullopt;
  }
  std::sort(lines.begin(), lines.end());
  std::string text = absl::StrCat(refs.head, " HEAD\n");
  for (const std::string& line : lines) absl::StrAppend(&text, line, "\n");
  refs.digest = common::StableHashHex(text);
  return refs;
}

}  // namespace

absl::StatusOr<Refs> ReadRefs(const std::string& repo) {
  if (common::HoldsNul(repo)) return common::NulError("repository", repo);
  if (std::optional<Refs> refs = ReadRefsInProcess(repo)) return *refs;
  common::ProcessResult r = Run(repo, {"show-ref", "--head"});
  Refs refs;
  if (!r.status.ok()) {
    // show-ref ends with 1, and says nothing, when there is no ref at all.
    if (r.status.message() == "exit status 1" && r.output.empty()) {
      refs.digest = common::StableHashHex("");
      return refs;
    }
    return r.status;
  }
  const size_t eol = r.output.find('\n');
  const absl::string_view first = absl::string_view(r.output).substr(0, eol);
  if (absl::EndsWith(first, " HEAD")) refs.head = std::string(first.substr(0, first.find(' ')));
  refs.digest = common::StableHashHex(r.output);
  return refs;
}

Stamp ReadStamp(const std::string& repo) {
  // Cut at its NUL, the path would name another folder: nothing of it is examined, and no
  // reader in process may open it.
  if (common::HoldsNul(repo)) return Stamp{.refs = "", .index = "", .plain = false};
  StampText refs;
  std::string gitdir = common::JoinPath(repo, ".git");
  struct stat st;
  if (::stat(gitdir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    AddFile(gitdir, &refs);  // a worktree or a submodule checkout: where its folder is
    gitdir = LinkedFolder(gitdir, "gitdir:", repo);
  }
  const std::string link = common::JoinPath(gitdir, "commondir");
  AddFile(link, &refs);
  std::string common_dir = LinkedFolder(link, "", gitdir);
  if (common_dir.empty()) common_dir = gitdir;

  AddFile(common::JoinPath(gitdir, "HEAD"), &refs);
  AddFile(common::JoinPath(gitdir, "config.worktree"), &refs);
  AddFile(common::JoinPath(common_dir, "packed-refs"), &refs);
  AddFile(common::JoinPath(common_dir, "config"), &refs);
  AddTree(common::JoinPath(common_dir, "refs"), &refs);
  // The user's own files (GIT_CONFIG_GLOBAL may well be /dev/null): part of the identity, not
  // of what the repository's readers in process open.
  StampText user;
  for (const std::string& f : UserConfigFiles()) AddFile(f, &user);
  refs.text += user.text;

  StampText index;
  AddFile(common::JoinPath(gitdir, "index"), &index);
  return Stamp{.refs = common::StableHashHex(refs.text),
               .index = common::StableHashHex(index.text),
               .plain = refs.plain && index.plain};
}

}  // namespace orvald::git
