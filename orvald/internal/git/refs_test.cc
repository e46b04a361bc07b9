#include "orvald/internal/git/refs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "orvald/internal/git/commands.h"
#include "orvald/internal/git/head_commit.h"
#include "orvald/internal/git/history.h"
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

// A pipe where git keeps a file would make a reader in process wait for ever: the stamp says
// so, and HEAD's author time is not read in process then. A link to a regular file is fine.
TEST(ReadStamp, SaysWhetherGitsFilesArePlain) {
  TempDir dir;
  TestRepo repo(dir / "r");
  repo.Commit("2024-01-01 10:00:00 +0000");
  EXPECT_TRUE(ReadStamp(repo.path()).plain);

  const std::string config = repo.path() + "/.git/config";
  ASSERT_EQ(std::rename(config.c_str(), (dir / "config").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "config").c_str(), config.c_str()), 0);
  EXPECT_TRUE(ReadStamp(repo.path()).plain);

  for (const std::string& file : {std::string(".git/refs/heads/pipe"), std::string(".git/HEAD")}) {
    const std::string path = repo.path() + "/" + file;
    std::remove(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << file;
    EXPECT_FALSE(ReadStamp(repo.path()).plain) << file;
    EXPECT_EQ(HeadAuthorTime(repo.path()).status().message(),
              "unusual files in the repository of '" + repo.path() + "'");
    std::remove(path.c_str());
  }
}

// A path cut at its NUL would name another repository: every reader refuses it, whatever
// repository the part before the NUL is.
TEST(Readers, APathHoldingANulReadsNothing) {
  TempDir dir;
  TestRepo repo(dir / "r");
  repo.Commit("2024-01-01 10:00:00 +0000");
  const std::string path = repo.path() + std::string("\0/x", 3);
  EXPECT_EQ(ReadRefs(path).status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(ReadHistory(path, "").status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(HeadAuthorTime(path).status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(ReadUserEmail(path).email.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_FALSE(ReadStamp(path).plain);
}

}  // namespace
}  // namespace orvald::git
