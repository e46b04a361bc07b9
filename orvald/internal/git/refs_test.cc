#include "orvald/internal/git/refs.h"

#include <string>

#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::git {
namespace {

using testing::RunGit;
using testing::TempDir;
using testing::TestRepo;

TEST(ReadRefs, HeadAndEveryRef) {
  TempDir dir;
  TestRepo repo(dir / "r");
  const Refs none = ReadRefs(repo.path()).value();
  EXPECT_EQ(none.head, "");

  const std::string first = repo.Commit("2024-01-01 10:00:00 +0000");
  const Refs one = ReadRefs(repo.path()).value();
  EXPECT_EQ(one.head, first);
  EXPECT_NE(one.digest, none.digest);

  RunGit(repo.path(), {"branch", "other"});
  const Refs branched = ReadRefs(repo.path()).value();
  EXPECT_EQ(branched.head, first);
  EXPECT_NE(branched.digest, one.digest);
  EXPECT_EQ(ReadRefs(repo.path()).value().digest, branched.digest);

  EXPECT_EQ(ReadRefs(dir / "none").status().message(), "exit status 128");
}

// What each kind of change does to the stamp: the refs part moves with commits, branches and
// the configuration (the user's address lives there), the index part with what is staged.
TEST(ReadStamp, MovesWithWhatGitRecords) {
  TempDir dir;
  TestRepo repo(dir / "r");
  repo.Commit("2024-01-01 10:00:00 +0000");
  const Stamp start = ReadStamp(repo.path());
  EXPECT_EQ(ReadStamp(repo.path()), start);

  repo.Write("f", "1");
  RunGit(repo.path(), {"add", "f"});
  const Stamp staged = ReadStamp(repo.path());
  EXPECT_EQ(staged.refs, start.refs);
  EXPECT_NE(staged.index, start.index);

  repo.Commit("2024-01-02 10:00:00 +0000");
  const Stamp committed = ReadStamp(repo.path());
  EXPECT_NE(committed.refs, staged.refs);

  RunGit(repo.path(), {"config", "user.email", "new@example.com"});
  const Stamp configured = ReadStamp(repo.path());
  EXPECT_NE(configured.refs, committed.refs);

  RunGit(repo.path(), {"tag", "v1"});
  EXPECT_NE(ReadStamp(repo.path()).refs, configured.refs);
}

}  // namespace
}  // namespace orvald::git
