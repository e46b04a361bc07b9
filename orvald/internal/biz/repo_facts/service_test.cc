/*
 * Runs RepoFactsService on a real repository while CountingGit records the git commands, which
 * tells an answer from kept facts apart from a new reading. The fixture makes two commits by the
 * user; the tests then change the repository, the clock or the store file, or build a second
 * service on the same cache folder, and compare counts and facts.
 */
#include "orvald/internal/biz/repo_facts/service.h"

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "common/testing/fake_clock.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/repo_facts/testing.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::repo_facts {
namespace {

using git::testing::HoursAgo;
using git::testing::RunGit;
using git::testing::TempDir;
using git::testing::TestRepo;
using testing::CountingGit;

// Matches the command of a history reading; its count is the number of readings made.
constexpr char kHistoryRead[] = "log --all";

class RepoFactsServiceTest : public ::testing::Test {
 protected:
  RepoFactsServiceTest() {
    // Brings the fake clock to the real time, since the commits below are dated back from the
    // present and must fall within the service's windows.
    clock_.Advance(absl::Now() - clock_.Now());
    repo_.Write("a.go", "package a\n");
    repo_.Commit(HoursAgo(50));
    repo_.Write("b.go", "package b\n");
    repo_.Commit(HoursAgo(3));
  }

  std::unique_ptr<RepoFactsService> Service() {
    // Each call gives a service with empty memory over the same cache folder, which is how the
    // tests act out a restart.
    return std::make_unique<RepoFactsService>(Store(dir_ / "cache"), clock_.Fn());
  }

  // The facts as a service with nothing kept reads them.
  HistoryFacts Fresh() {
    RepoFactsService fresh(Store(""), clock_.Fn());
    return *fresh.History(repo_.path()).value();
  }

  TempDir dir_;
  TestRepo repo_{dir_ / "repo"};
  common::testing::FakeClock clock_;
  CountingGit git_;
};

TEST_F(RepoFactsServiceTest, KeptFactsAreAnsweredUntilTheRepositoryChanges) {
  std::unique_ptr<RepoFactsService> service = Service();
  const HistoryFacts first = *service->History(repo_.path()).value();
  EXPECT_EQ(first.commits, 2u);
  EXPECT_EQ(git_.Count(kHistoryRead), 1);

  // Asked again, and after a restart: no git at all.
  const int runs = static_cast<int>(git_.Runs().size());
  EXPECT_EQ(*service->History(repo_.path()).value(), first);
  service = Service();
  EXPECT_EQ(*service->History(repo_.path()).value(), first);
  EXPECT_EQ(static_cast<int>(git_.Runs().size()), runs);

  // Each of these gives fresh facts, equal to a reading from nothing.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a new commit", [&] { repo_.Commit(HoursAgo(1)); }},
      {"another user.email", [&] { RunGit(repo_.path(), {"config", "user.email", "x@y"}); }},
      {"a new day", [&] { clock_.Advance(absl::Hours(24)); }},
  };
  for (const auto& [what, change] : changes) {
    // Taken anew on each round and compared before Fresh is called, because Fresh makes a history
    // reading of its own that raises the count.
    const int reads = git_.Count(kHistoryRead);
    change();
    const HistoryFacts after = *service->History(repo_.path()).value();
    EXPECT_EQ(git_.Count(kHistoryRead), reads + 1) << what;
    EXPECT_EQ(after, Fresh()) << what;
  }
  // The changes pile up: the address set in the second round still holds after the new day of the
  // third.
  EXPECT_EQ(service->History(repo_.path()).value()->email, "x@y");
}

// A stamp that moved while the refs and the user did not costs a look at the refs (in
// process) and one short command, not a reading.
TEST_F(RepoFactsServiceTest, SameRefsAfterAStampChangeAreNotReadAgain) {
  std::unique_ptr<RepoFactsService> service = Service();
  (void)service->History(repo_.path()).value();
  RunGit(repo_.path(), {"config", "core.abbrev", "12"});  // the stamp moves, the key does not
  (void)service->History(repo_.path()).value();
  EXPECT_EQ(git_.Count(kHistoryRead), 1);
  // Once for the first reading and once to rebuild the key after the stamp moved; the key matched,
  // so no second history reading followed.
  EXPECT_EQ(git_.Count("config --get user.email"), 2);
}

TEST_F(RepoFactsServiceTest, ADamagedStoreFileIsReadAgainAndRewritten) {
  std::unique_ptr<RepoFactsService> service = Service();
  const HistoryFacts first = *service->History(repo_.path()).value();
  const std::string file = Store(dir_ / "cache").PathOf(repo_.path(), "history");
  std::ofstream(file, std::ios::trunc) << "garbage";
  // A new service is needed, as the old one would answer from memory and not look at the damaged
  // file.
  service = Service();
  EXPECT_EQ(*service->History(repo_.path()).value(), first);
  EXPECT_EQ(git_.Count(kHistoryRead), 2);
  EXPECT_TRUE(Store(dir_ / "cache").LoadHistory(repo_.path()).has_value());
}

TEST_F(RepoFactsServiceTest, CallersAtOnceShareOneReading) {
  std::unique_ptr<RepoFactsService> service = Service();
  std::atomic<int> tree_reads = 0;
  std::vector<std::jthread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      EXPECT_EQ(service->History(repo_.path()).value()->commits, 2u);
      auto read = [&]() -> absl::StatusOr<StatusTree> {
        // Atomic because the four callers run on threads of their own, each with its own read
        // function but this one counter.
        ++tree_reads;
        return StatusTree{1, "Go"};
      };
      EXPECT_EQ(service->GetStatusTree(repo_.path(), read).value()->size, 1u);
    });
  }
  // Destroying the jthreads joins them, so the counts below are final.
  callers.clear();
  EXPECT_EQ(git_.Count(kHistoryRead), 1);
  EXPECT_EQ(tree_reads, 1);
}

TEST_F(RepoFactsServiceTest, TreeFactsFollowTheStampAndFailuresAreNotKept) {
  std::unique_ptr<RepoFactsService> service = Service();
  int reads = 0;
  auto read = [&]() -> absl::StatusOr<DetailTree> {
    ++reads;
    // Only the first read fails; had that failure been kept, the second call would return it too.
    if (reads == 1) return absl::UnknownError("get project size: boom");
    return DetailTree{10, 2, {"Go"}};
  };
  EXPECT_EQ(service->GetDetailTree(repo_.path(), read).status().message(),
            "get project size: boom");
  EXPECT_EQ(service->GetDetailTree(repo_.path(), read).value()->tracked_files, 2u);
  // A new service finds the facts on disk, so read is not called and the count stays 2.
  EXPECT_EQ(Service()->GetDetailTree(repo_.path(), read).value()->size, 10u);
  EXPECT_EQ(reads, 2);
  repo_.Write("c.go", "package c\n");
  // Writing the file alone leaves the stamp as it was; adding it changes the index, which is part
  // of the stamp, and forces the third read.
  RunGit(repo_.path(), {"add", "c.go"});
  (void)service->GetDetailTree(repo_.path(), read).value();
  EXPECT_EQ(reads, 3);
}

TEST_F(RepoFactsServiceTest, NoRepositorySaysWhyAndKeepsNothing) {
  std::unique_ptr<RepoFactsService> service = Service();
  // The result itself is OK; the reason is in the facts, taken from git's own failure to enter the
  // folder.
  const HistoryFacts none = *service->History(dir_ / "missing").value();
  EXPECT_EQ(none.head_status.message(), "exit status 128");
  EXPECT_NE(none.head_output.find("cannot change to"), std::string::npos);
  EXPECT_FALSE(Store(dir_ / "cache").LoadHistory(dir_ / "missing").has_value());
}

}  // namespace
}  // namespace orvald::repo_facts
