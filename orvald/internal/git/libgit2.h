#ifndef ORVALD_INTERNAL_GIT_LIBGIT2_H_
#define ORVALD_INTERNAL_GIT_LIBGIT2_H_

// What the files of git/ that read a repository in process share: the library's set-up, its
// error texts and owners of its handles. Internal to git/.

#include <memory>

#include <git2.h>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace orvald::git::internal {

// libgit2 keeps global state that has to be set up once per process before any other call;
// it is never torn down, since another thread may still be reading a repository at exit.
inline void InitLibgit2() {
  static const int init = git_libgit2_init();
  (void)init;
}

// The library's own text for the error of the call that just failed (on this thread).
inline absl::Status LibraryError(int code) {
  const git_error* e = git_error_last();
  if (e != nullptr && e->message != nullptr && e->message[0] != '\0') {
    return common::Error(e->message);
  }
  return common::Error(absl::StrCat("git error ", code));
}

struct RepositoryFree {
  void operator()(git_repository* r) const { git_repository_free(r); }
};
using Repository = std::unique_ptr<git_repository, RepositoryFree>;

}  // namespace orvald::git::internal

#endif  // ORVALD_INTERNAL_GIT_LIBGIT2_H_
