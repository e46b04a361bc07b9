// The ProjectStatusService handler called in process over real repositories in a temporary
// home folder. What one repository's status and the code statistics compute is tested beside
// them in biz/; here each call's gathering over the user's repositories and its wire form.

#include "orvald/internal/service/project_status_service.h"

#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/testing/log_capture.h"
#include "common/testing/scoped_env.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/du/parallel_du.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::service {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using git::testing::HoursAgo;
using git::testing::TestRepo;

// An author other than the user, for commits that must not count.
constexpr char kOther[] = "other@example.com";

// Numbers the lines so that each is distinct: Lines("a", 2) is "a0" and "a1". A shorter text is
// therefore an exact prefix of a longer one with the same word, which makes the diffs between
// commits predictable.
std::string Lines(const std::string& word, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) absl::StrAppend(&text, word, i, "\n");
  return text;
}

// ASSERT can't be used in a function that returns a value, so a failure is recorded and 0 returned
// instead of opening a failed StatusOr.
uint64_t Du(const std::string& path) {
  absl::StatusOr<uint64_t> size = du::ParallelDu(path);
  EXPECT_TRUE(size.ok()) << size.status();
  return size.value_or(0);
}

class ProjectStatusServiceTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, so HOME already points to the temporary folder when
  // the repositories are made.
  ProjectStatusServiceTest() {
    // Commits on 10, 3 and 2 distinct days.
    TestRepo big(Path("go-big"));
    // 100 KiB here against 50 KiB in "plain" fixes the first two places in the storage test.
    big.Write("main.go", std::string(100 * 1024, '/'));
    for (int day = 1; day <= 10; ++day) {
      // 10 + day keeps the day at two digits, from 2024-05-11 to 2024-05-20.
      big.Commit(absl::StrCat("2024-05-", 10 + day, " 10:00:00 +0000"));
    }
    TestRepo small(Path("go-small"));
    small.Write("lib.go", "package lib\n");
    for (int day = 1; day <= 3; ++day) {
      small.Commit(absl::StrCat("2024-05-", 15 + day, " 12:00:00 +0200"));
    }
    TestRepo script(Path("script"));
    script.Write("run.sh", "#!/bin/sh\necho hi\n");
    script.Commit("2024-05-18 09:00:00 +0000");
    // 09:00 at -0700 is 16:00 UTC, later than go-big's last commit at 10:00 UTC on the same date.
    // Sorting by the written clock time would put go-big first, so this checks that the order
    // follows the instant.
    script.Commit("2024-05-20 09:00:00 -0700");
    // No language the line counter knows.
    TestRepo plain(Path("plain"));
    plain.Write("notes.zzz", std::string(50 * 1024, 'n'));
    plain.Commit("2024-05-17 09:00:00 +0000");

    // Two repositories that must be missing from the statuses: one without commits, one with
    // commits by somebody else only.
    TestRepo empty(Path("empty"));
    TestRepo theirs(Path("theirs"));
    theirs.Commit("2024-05-21 09:00:00 +0000", kOther);

    // The only recent work: 8 lines three days ago, then 3 in and 1 out two hours ago.
    TestRepo recent(Path("recent"));
    recent.Commit(HoursAgo(30 * 24));
    recent.Write("r.py", Lines("a", 8));
    recent.Commit(HoursAgo(3 * 24));
    // a0 to a6 stay, a7 goes and b0 to b2 come, which makes the 3 insertions and 1 deletion.
    recent.Write("r.py", Lines("a", 7) + Lines("b", 3));
    recent.Commit(HoursAgo(2));
  }

  std::string Path(const std::string& rel) const { return home_ / rel; }

  v1::ProjectStatusResponse Statuses() {
    v1::ProjectStatusRequest request;
    v1::ProjectStatusResponse response;
    const grpc::Status status = service_.GetProjectStatus(nullptr, &request, &response);
    EXPECT_TRUE(status.ok()) << status.error_message();
    return response;
  }

  // Takes the repository_id so that a test can show that the answer does not depend on it.
  v1::CodeStatsResponse CodeStats(const std::string& repository_id) {
    v1::CodeStatsRequest request;
    request.set_repository_id(repository_id);
    v1::CodeStatsResponse response;
    const grpc::Status status = service_.GetCodeStatistics(nullptr, &request, &response);
    EXPECT_TRUE(status.ok()) << status.error_message();
    return response;
  }

  // The order matters: env_ needs the folder's path, and biz_ and service_ need log_ and facts_.
  // On the way out HOME is restored before the folder object is destroyed.
  git::testing::TempDir home_;
  common::testing::ScopedEnv env_{"HOME", home_.path()};
  common::testing::LogCapture log_;
  repo_facts::RepoFactsService facts_{repo_facts::Store("")};
  biz::ProjectStatusService biz_{log_.logger(), &facts_};
  ProjectStatusService service_{&biz_, log_.logger()};
};

TEST_F(ProjectStatusServiceTest, StatusOfEveryRepositoryNewestFirst) {
  const v1::ProjectStatusResponse response = Statuses();
  // An empty last_updated means that the time is not compared.
  struct Want {
    std::string name, spend_time;
    int commits;
    std::string last_updated, language;
  };
  // Five of the seven repositories are expected; "empty" and "theirs" are left out.
  const std::vector<Want> want = {
      {"recent", "1d", 3, "", "Python"},  // dated relative to now
      {"script", "0d", 2, "2024-05-20T09:00:00-07:00", "Shell"},
      {"go-big", "3d", 10, "2024-05-20T10:00:00Z", "Go"},
      {"go-small", "1d", 3, "2024-05-18T12:00:00+02:00", "Go"},
      {"plain", "0d", 1, "2024-05-17T09:00:00Z", ""},
  };
  // Must stop the test on a mismatch, since the loop indexes the response by the expected size.
  ASSERT_EQ(response.projects_size(), static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    const v1::ProjectStatus& got = response.projects(static_cast<int>(i));
    EXPECT_EQ(got.name(), want[i].name);
    EXPECT_EQ(got.path(), Path(want[i].name));
    EXPECT_EQ(got.spend_time(), want[i].spend_time) << want[i].name;
    EXPECT_EQ(got.commits(), want[i].commits) << want[i].name;
    // The size is measured again after the call, so the test needs no fixed number that would
    // depend on the file system.
    EXPECT_EQ(got.storage_in_bytes(), Du(got.path())) << want[i].name;
    if (!want[i].last_updated.empty()) {
      EXPECT_EQ(got.last_updated_timestamp(), want[i].last_updated);
    }
    EXPECT_EQ(got.major_language(), want[i].language) << want[i].name;
  }
  // The repository without commits is logged; the one without the user's commits is not.
  EXPECT_THAT(log_.With(absl::StrCat("ERROR service/projectstatus=get project status, path ",
                                     Path("empty"), ", get last updated time: ")),
              SizeIs(1));
  EXPECT_THAT(log_.With("theirs"), IsEmpty());
}

TEST_F(ProjectStatusServiceTest, StorageUsagePerMajorLanguage) {
  v1::GetProjectStorageUsageRequest request;
  v1::GetProjectStorageUsageResponse response;
  const grpc::Status status = service_.GetProjectStorageUsage(nullptr, &request, &response);
  ASSERT_TRUE(status.ok()) << status.error_message();

  // Five repositories are reported but the two Go ones fall into one group, which leaves four.
  ASSERT_EQ(response.used_storage_and_language_size(), 4);
  const struct {
    std::string language;
    uint64_t bytes;
  } want[] = {
      {"Go", Du(Path("go-big")) + Du(Path("go-small"))},
      {"", Du(Path("plain"))},
      {"Python", Du(Path("recent"))},
      {"Shell", Du(Path("script"))},
  };
  // The last two are close in size: only the first two places are certain.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(response.used_storage_and_language(i).language(), want[i].language);
    EXPECT_EQ(response.used_storage_and_language(i).storage_in_bytes(), want[i].bytes);
  }
  for (int i = 2; i < 4; ++i) {
    const v1::UsedStorageAndLanguage& got = response.used_storage_and_language(i);
    // The expected entry is chosen by the language received. Anything other than Python is held
    // against Shell, so an unexpected language still fails the next check.
    const auto& w = got.language() == "Python" ? want[2] : want[3];
    EXPECT_EQ(got.language(), w.language);
    EXPECT_EQ(got.storage_in_bytes(), w.bytes);
  }
  // Equal sizes are allowed, so the order is checked with "at least".
  EXPECT_GE(response.used_storage_and_language(2).storage_in_bytes(),
            response.used_storage_and_language(3).storage_in_bytes());

  // Other programs write to the volume meanwhile: only the bounds are fixed.
  struct statvfs fs;
  ASSERT_EQ(::statvfs(home_.path().c_str(), &fs), 0);
  EXPECT_GT(response.all_storage_in_bytes_in_home(), 0u);
  // The upper bound is the size of the whole volume; the 64-bit operand keeps the product from
  // wrapping where the block size type is narrower.
  EXPECT_LE(response.all_storage_in_bytes_in_home(), uint64_t{fs.f_frsize} * fs.f_blocks);
}

TEST_F(ProjectStatusServiceTest, CodeStatisticsOverEveryRepository) {
  const v1::CodeStatsResponse response = CodeStats("");
  // Insertions and deletions both count: 3 + 1 = 4 from the commit two hours ago.
  EXPECT_EQ(response.lines_of_code(), 4);
  EXPECT_EQ(response.files_changed(), 2);
  // The 8 lines of three days ago are the base: (4 - 8) / 8 = -50 percent. The value is exact in a
  // float, so plain equality works.
  EXPECT_EQ(response.lines_of_code_change_percentage(), -50.0f);
  EXPECT_EQ(response.file_changed_change_percentage(), -1.0f);
  EXPECT_EQ(response.file_with_most_changes().file_path(), "r.py");
  EXPECT_EQ(response.file_with_most_changes().insert_count(), 3);
  EXPECT_EQ(response.file_with_most_changes().delete_count(), 1);
  // The 3 is subtracted from a calendar day in the local zone, so the text is a plain date: a run
  // on 2024-05-20 expects 2024-05-17, the day of the 8-line commit.
  EXPECT_EQ(response.date_of_last_commit(),
            absl::FormatCivilTime(absl::ToCivilDay(absl::Now(), absl::LocalTimeZone()) - 3));
  // Matches the complete log, so a line about any other repository, "theirs" included, would fail
  // the test.
  EXPECT_THAT(log_.lines(),
              ElementsAre(absl::StrCat("ERROR service/projectstatus=get commits in days, repo ",
                                       Path("empty"), ", exit status 128")));

  // The statistics always cover every repository.
  EXPECT_EQ(CodeStats(Path("go-big")).SerializeAsString(), response.SerializeAsString());
}

// Stands outside the fixture, whose constructor would create a home folder and fill it.
TEST(ProjectStatusServiceWithoutHome, MissingHomeFolder) {
  const common::testing::ScopedEnv env("HOME", "/nonexistent/home");
  common::testing::LogCapture log;
  repo_facts::RepoFactsService facts{repo_facts::Store("")};
  biz::ProjectStatusService biz(log.logger(), &facts);
  ProjectStatusService service(&biz, log.logger());

  // Nothing is found under it, but its volume cannot be read.
  v1::ProjectStatusRequest request;
  v1::ProjectStatusResponse response;
  // A home folder that doesn't exist counts as one without repositories: the call succeeds with an
  // empty list.
  ASSERT_TRUE(service.GetProjectStatus(nullptr, &request, &response).ok());
  EXPECT_EQ(response.projects_size(), 0);

  v1::GetProjectStorageUsageRequest usage_request;
  v1::GetProjectStorageUsageResponse usage;
  const grpc::Status status = service.GetProjectStorageUsage(nullptr, &usage_request, &usage);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
  // The storage call asks for the volume before it looks for repositories, so the system's error
  // comes back with only the "statfs" step in front.
  EXPECT_EQ(status.error_message(), "statfs: no such file or directory");
}

}  // namespace
}  // namespace orvald::service
