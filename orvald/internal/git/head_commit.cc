#include "orvald/internal/git/head_commit.h"

#include <limits.h>
#include <stdlib.h>

#include <memory>

#include "absl/strings/str_cat.h"
#include "common/nul.h"
#include "common/status.h"
#include "orvald/internal/git/libgit2.h"
#include "orvald/internal/git/refs.h"

namespace orvald::git {
namespace {

struct CommitFree {
  void operator()(git_commit* c) const { git_commit_free(c); }
};

std::string RealPath(const char* path) {
  char buf[PATH_MAX];
  if (::realpath(path, buf) == nullptr) return "";
  return buf;
}

}  // namespace

absl::StatusOr<CommitTime> HeadAuthorTime(const std::string& folder) {
  if (common::HoldsNul(folder)) return common::NulError("repository", folder);
  // The library would wait for ever on a pipe where git keeps a file.
  if (!ReadStamp(folder).plain) {
    return common::Error(absl::StrCat("unusual files in the repository of '", folder, "'"));
  }
  internal::InitLibgit2();
  // NO_SEARCH: the folder itself or its ".git", never a parent's repository.
  git_repository* raw_repo = nullptr;
  int rc = git_repository_open_ext(&raw_repo, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                   nullptr);
  if (rc != 0) return internal::LibraryError(rc);
  const internal::Repository repo(raw_repo);

  // Opening the folder also succeeds when it is itself a git folder (bare, or somebody's
  // ".git"); its work tree, if any, is then elsewhere, and this folder has no repository.
  const char* workdir = git_repository_workdir(repo.get());
  if (workdir == nullptr || RealPath(workdir) != RealPath(folder.c_str())) {
    return common::Error(absl::StrCat("could not find repository from '", folder, "'"));
  }

  git_oid head;
  rc = git_reference_name_to_id(&head, repo.get(), "HEAD");
  if (rc != 0) return internal::LibraryError(rc);
  git_commit* raw_commit = nullptr;
  rc = git_commit_lookup(&raw_commit, repo.get(), &head);
  if (rc != 0) return internal::LibraryError(rc);
  const std::unique_ptr<git_commit, CommitFree> commit(raw_commit);

  const git_signature* author = git_commit_author(commit.get());
  if (author == nullptr) return common::Error("commit has no author");
  return CommitTime{absl::FromUnixSeconds(author->when.time),
                    absl::FixedTimeZone(author->when.offset * 60)};
}

}  // namespace orvald::git
