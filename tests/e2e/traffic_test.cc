// The daemon's traffic databases and gatherers, seen from outside: the database file it
// creates under HOME, the order of its clean-ups at stop, and the fatal end on a file that is
// not a database.

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kFolder[] = "/Library/Application Support/Brimwell";

// The messages of the stop that matter here, in the order they were logged.
std::vector<std::string> StopMessages(const std::string& out) {
  const std::string wanted[] = {"stopping monitor service background fetching",
                                "stop gathering network metrics", "closing the data resources",
                                "cpu gathering completed"};
  std::vector<std::string> got;
  for (absl::string_view line : absl::StrSplit(out, '\n')) {
    for (const std::string& w : wanted) {
      if (absl::EndsWith(line, "=" + w)) {
        // The two databases say which one they are.
        got.push_back(absl::StrContains(line, "database=") ? w + " " + std::string(line.substr(
                                                                  line.find("database=")))
                                                           : w);
      }
    }
  }
  return got;
}

TEST(TrafficTest, FirstStartCreatesTheDatabaseAndStopClosesEverythingInOrder) {
  Daemon daemon(Config("127.0.0.1:0"));
  ASSERT_NE(daemon.Address(), "") << daemon.process().Stderr();
  const std::string folder = daemon.home() + kFolder;
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/orvald.db"));

  daemon.process().Signal(SIGTERM);
  ASSERT_EQ(daemon.process().Wait(), 0) << daemon.process().Stderr();
  EXPECT_THAT(StopMessages(daemon.process().Stdout()),
              ElementsAre("stopping monitor service background fetching",
                          "stop gathering network metrics",
                          HasSubstr("closing the data resources database=file"),
                          HasSubstr("closing the data resources database=memory"),
                          "cpu gathering completed"));
  // The schema statements went to standard error, each behind the date and time.
  EXPECT_THAT(daemon.process().Stderr(),
              ::testing::ContainsRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} CREATE TABLE"));
}

TEST(TrafficTest, AnExistingDatabaseIsReusedWithoutSchemaStatements) {
  TempDir home;
  const std::vector<std::string> env = {"HOME=" + home.path()};
  for (int run = 0; run < 2; ++run) {
    Daemon daemon(Config("127.0.0.1:0"), {}, env);
    ASSERT_NE(daemon.Address(), "") << daemon.process().Stderr();
    daemon.process().Signal(SIGTERM);
    ASSERT_EQ(daemon.process().Wait(), 0);
    // Both tables of the in-memory database are new at every start; the file's are created
    // at the first start only.
    const std::string err = daemon.process().Stderr();
    size_t creates = 0;
    for (size_t at = err.find("CREATE TABLE"); at != std::string::npos;
         at = err.find("CREATE TABLE", at + 1)) {
      ++creates;
    }
    EXPECT_EQ(creates, run == 0 ? 4u : 2u) << err;
  }
}

TEST(TrafficTest, AFileThatIsNotADatabaseEndsTheStartWithStatusOne) {
  TempDir home;
  home.Write(std::string(kFolder + 1) + "/orvald.db", std::string(4096, 'x'));
  Daemon daemon(Config("127.0.0.1:0"), {}, {"HOME=" + home.path()});
  EXPECT_EQ(daemon.process().Wait(), 1);
  EXPECT_THAT(daemon.process().Stderr(),
              HasSubstr("FATAL msg=failed creating schema resources: file is not a database"));
  EXPECT_THAT(daemon.process().Stdout(), Not(HasSubstr("closing the data resources")));
}

TEST(TrafficTest, AnUnsupportedDriverStopsTheStartAfterCleaningUp) {
  Daemon daemon("server:\n  grpc: {}\ndata:\n  database:\n    driver: mysql\n");
  EXPECT_EQ(daemon.process().Wait(), 2);
  EXPECT_THAT(daemon.process().Stderr(), HasSubstr("unsupported driver: \"mysql\""));
  // The in-memory database and the CPU gatherer were built before: both cleaned up.
  EXPECT_THAT(StopMessages(daemon.process().Stdout()),
              ElementsAre(HasSubstr("closing the data resources database=memory"),
                          "cpu gathering completed"));
}

}  // namespace
}  // namespace e2e
