/*
 * Checks the summing per language on made-up statuses, then the whole path from the home folder to
 * the storage report on a real repository in a temporary tree. HOME is redirected for each test
 * that searches for repositories, so the user's own are not touched.
 */
#include "orvald/internal/biz/user_projects.h"

#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "common/testing/log_capture.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::biz {
namespace {

using ::testing::IsEmpty;
using git::testing::TestRepo;

// Sets just the two fields that StorageByLanguage reads.
ProjectStatus Sized(const std::string& language, uint64_t bytes) {
  ProjectStatus status;
  status.MajorLanguage = language;
  status.StorageInBytes = bytes;
  return status;
}

// LanguageStorage has no equality operator, so the groups are compared as pairs.
std::vector<std::pair<std::string, uint64_t>> Pairs(const std::vector<LanguageStorage>& groups) {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (const LanguageStorage& g : groups) out.emplace_back(g.Language, g.StorageInBytes);
  return out;
}

// The two Go entries add up to 100 + 30 = 130. The group without a language is placed by its 50
// bytes, between Python and Shell.
TEST(StorageByLanguageTest, SumsPerLanguageLargestFirst) {
  const std::vector<ProjectStatus> statuses = {Sized("Go", 100), Sized("", 50), Sized("Go", 30),
                                               Sized("Shell", 10), Sized("Python", 70)};
  EXPECT_EQ(Pairs(StorageByLanguage(statuses)),
            (std::vector<std::pair<std::string, uint64_t>>{
                {"Go", 130}, {"Python", 70}, {"", 50}, {"Shell", 10}}));
  EXPECT_THAT(StorageByLanguage({}), IsEmpty());
}

// Member order matters: `tree_` comes first because `env_` takes its path from it, and `facts_`
// comes before `statuses_`, which is given a pointer to it. The store has no folder, so no facts
// from an earlier run can be loaded.
class UserProjectsTest : public ::testing::Test {
 protected:
  UserProjectsTest() { tree_.Dir("home"); }

  std::string Path(const std::string& rel) const { return tree_.Path("home/" + rel); }

  common::testing::TempTree tree_;
  common::testing::ScopedEnv env_{"HOME", tree_.Path("home")};
  common::testing::LogCapture log_;
  repo_facts::RepoFactsService facts_{repo_facts::Store("")};
  ProjectStatusService statuses_{log_.logger(), &facts_};
};

TEST_F(UserProjectsTest, RepositoriesUnderTheHomeFolder) {
  TestRepo a(Path("code/a"));
  a.Write("main.go", "package main\n");
  a.Commit("2024-05-11 10:00:00 +0000");
  // A plain folder beside the repository, which the search must leave out.
  tree_.Dir("home/code/not-a-repo");

  absl::StatusOr<git::RepoList> repos = UserRepositories();
  ASSERT_TRUE(repos.ok()) << repos.status();
  EXPECT_EQ(**repos, std::vector<std::string>{Path("code/a")});

  absl::StatusOr<std::vector<ProjectStatus>> all = UserProjectStatuses(statuses_, log_.logger());
  ASSERT_TRUE(all.ok()) << all.status();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].MajorLanguage, "Go");

  absl::StatusOr<StorageUsage> usage = UserStorageUsage(statuses_, log_.logger());
  ASSERT_TRUE(usage.ok()) << usage.status();
  ASSERT_EQ(usage->ByLanguage.size(), 1u);
  EXPECT_EQ(usage->ByLanguage[0].Language, "Go");
  // With a single repository the group's sum must equal that repository's own size, whatever it
  // is.
  EXPECT_EQ(usage->ByLanguage[0].StorageInBytes, (*all)[0].StorageInBytes);
  // Other programs write to the volume meanwhile: only the bounds are fixed.
  struct statvfs fs;
  ASSERT_EQ(::statvfs(tree_.Path("home").c_str(), &fs), 0);
  EXPECT_GT(usage->AllStorageInBytesInHome, 0u);
  EXPECT_LE(usage->AllStorageInBytesInHome, uint64_t{fs.f_frsize} * fs.f_blocks);
}

// The same missing folder gives two outcomes: the search succeeds with an empty list, while the
// storage report fails because statvfs() needs an existing path.
TEST(UserProjectsWithoutHomeTest, AMissingHomeFolderHasNoRepositoriesAndNoVolume) {
  const common::testing::ScopedEnv env("HOME", "/nonexistent/home");
  common::testing::LogCapture log;
  repo_facts::RepoFactsService facts{repo_facts::Store("")};
  ProjectStatusService statuses(log.logger(), &facts);

  absl::StatusOr<std::vector<ProjectStatus>> all = UserProjectStatuses(statuses, log.logger());
  ASSERT_TRUE(all.ok()) << all.status();
  EXPECT_THAT(*all, IsEmpty());
  // The exact text matters, as clients see it; it carries no "get project status" prefix because
  // the volume is measured first.
  EXPECT_EQ(UserStorageUsage(statuses, log.logger()).status().message(),
            "statfs: no such file or directory");
}

}  // namespace
}  // namespace orvald::biz
