// orvalctl against the real daemon, with a temporary HOME of real git projects: what scripts
// read (--json, exit statuses), what gets deleted and what does not, and the errors a person
// sees. The terminal views are tested in orvalctl_tty_test.cc.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "google/protobuf/util/json_util.h"
#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "orvalctl/format/text.h"
#include "tests/e2e/daemon.h"
#include "tests/e2e/sdk_fixtures.h"

namespace e2e {
namespace {

using orvald::git::testing::TestRepo;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
namespace v1 = orvald::v1;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string DaysAgo(int days) { return orvald::git::testing::HoursAgo(24 * days); }

class OrvalctlTest : public ::testing::Test {
 protected:
  OrvalctlTest() : daemon_(Config("127.0.0.1:0")), home_(daemon_.home()) {
    // Two projects whose last commit is old enough for the scan to suggest them, one that is
    // not; each with a folder to reclaim of a different size.
    Project("code/old", "package.json", 60, "node_modules/dep", 3);
    Project("code/rusty", "Cargo.toml", 90, "target/debug", 2);
    Project("code/fresh", "package.json", 1, "node_modules/dep", 1);
  }
  ~OrvalctlTest() override { ExpectCleanStop(daemon_); }

  // A git project at `rel` under HOME with `marker`, committed `days` ago, holding `files`
  // files of 100 KiB in `folder` (not committed).
  void Project(const std::string& rel, const std::string& marker, int days,
               const std::string& folder, int files) {
    TestRepo repo(absl::StrCat(home_, "/", rel));
    repo.Write(marker, marker == "Cargo.toml" ? "[package]\nname = \"x\"\n" : "{}");
    repo.Write("main.js", "console.log(1);\n");
    repo.Commit(DaysAgo(days));
    for (int i = 0; i < files; ++i) {
      repo.Write(absl::StrCat(folder, "/f", i), std::string(100 << 10, 'x'));
    }
  }

  std::string Home(const std::string& rel) const { return absl::StrCat(home_, "/", rel); }

  void Write(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(Home(rel)).parent_path());
    std::ofstream(Home(rel)) << text;
  }

  Outcome Orvalctl(std::vector<std::string> args, const std::string& input = "",
               std::vector<std::string> env = {}) {
    args.insert(args.begin(), ORVALCTL_BIN);
    env.push_back(absl::StrCat("HOME=", home_));
    if (std::none_of(env.begin(), env.end(),
                     [](const std::string& v) { return absl::StartsWith(v, "ORVALD_ADDR="); })) {
      env.push_back(absl::StrCat("ORVALD_ADDR=", daemon_.Address()));
    }
    ChildProcess child(args, home_, env, input);
    Outcome r;
    r.status = child.Wait(absl::Seconds(120));
    r.out = child.Stdout();
    r.err = child.Stderr();
    return r;
  }

  v1::FetchScanReportResponse Report() {
    v1::FetchScanReportResponse report;
    const grpc::Status s =
        v1::Scan::NewStub(daemon_.Channel())->FetchScanReport(CallContext().get(), {}, &report);
    EXPECT_TRUE(s.ok()) << s.error_message();
    return report;
  }

  // Which of the three reclaimable folders are still there.
  std::vector<std::string> Remaining() const {
    std::vector<std::string> left;
    for (const char* f : {"code/old/node_modules", "code/rusty/target", "code/fresh/node_modules"}) {
      if (fs::exists(Home(f))) left.push_back(f);
    }
    return left;
  }

  Daemon daemon_;
  const std::string home_;
};

TEST_F(OrvalctlTest, ScanJsonIsTheReportTheDaemonKeeps) {
  const Outcome r = Orvalctl({"scan", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  v1::FetchScanReportResponse printed;
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(r.out, &printed).ok()) << r.out;
  const v1::FetchScanReportResponse kept = Report();
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(printed, kept))
      << printed.DebugString() << "\nversus\n" << kept.DebugString();
  EXPECT_EQ(printed.report().project_count(), 3u);
  // Nothing else on standard output: a script parses all of it. Without a terminal, no
  // progress line either.
  EXPECT_TRUE(nlohmann::json::accept(r.out));
  EXPECT_EQ(r.err, "");
}

TEST_F(OrvalctlTest, ScanTableIsLargestFirstWithTheTotalAndFitsEightyColumns) {
  const Outcome r = Orvalctl({"scan", Home("code")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = absl::StrSplit(r.out, '\n', absl::SkipEmpty());
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_THAT(lines[0], HasSubstr("PROJECT"));
  EXPECT_THAT(lines[1], HasSubstr("~/code/old"));
  EXPECT_THAT(lines[1], HasSubstr("300.0 KiB"));
  EXPECT_THAT(lines[1], HasSubstr("2 months ago"));
  EXPECT_THAT(lines[1], HasSubstr("yes"));
  EXPECT_THAT(lines[2], HasSubstr("~/code/rusty"));
  EXPECT_THAT(lines[3], HasSubstr("~/code/fresh"));
  EXPECT_THAT(lines[3], HasSubstr("1 day ago"));
  EXPECT_THAT(lines[3], Not(HasSubstr("yes")));
  EXPECT_THAT(lines[4], HasSubstr("total: 3 projects"));
  EXPECT_THAT(lines[5], HasSubstr("Scanned in"));
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_THAT(line, Not(HasSubstr("\x1b"))) << "colour without a terminal";
  }
}

TEST_F(OrvalctlTest, CleanYesRemovesExactlyTheNamedProjectsFolders) {
  ASSERT_EQ(Orvalctl({"scan"}).status, 0);
  // Named as a person would: relative to the working folder (HOME here), and twice.
  const Outcome r = Orvalctl({"clean", "--yes", "code/old", Home("code/old/")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("~/code/old/node_modules"));
  EXPECT_THAT(r.out, HasSubstr("Reclaimed 300.0 KiB."));
  EXPECT_THAT(Remaining(), ElementsAre("code/rusty/target", "code/fresh/node_modules"));
  EXPECT_TRUE(fs::exists(Home("code/old/main.js")));
}

TEST_F(OrvalctlTest, OlderThanTakesEverySuggestedProjectOfThatAge) {
  ASSERT_EQ(Orvalctl({"scan"}).status, 0);
  const Outcome r = Orvalctl({"clean", "--older-than", "70", "--yes", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json answer = nlohmann::json::parse(r.out);
  EXPECT_EQ(answer["completed"], true);
  EXPECT_EQ(answer["total_reclaimed_bytes"], std::to_string(2 * (100 << 10)));
  EXPECT_THAT(Remaining(), ElementsAre("code/old/node_modules", "code/fresh/node_modules"));

  ASSERT_EQ(Orvalctl({"clean", "--older-than", "30", "-y"}).status, 0);
  EXPECT_THAT(Remaining(), ElementsAre("code/fresh/node_modules"));
}

TEST_F(OrvalctlTest, NothingIsRemovedWithoutAYes) {
  ASSERT_EQ(Orvalctl({"scan"}).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string says;
  } cases[] = {
      {{"clean", "--dry-run", "code/old", "code/fresh"}, "", 0, "Dry run: nothing was deleted."},
      {{"clean", "code/old"}, "n\n", 1, "Nothing was deleted."},
      {{"clean", "code/old"}, "whatever\n", 1, "Nothing was deleted."},
      {{"clean", "code/old"}, "", 1, "Nothing was deleted."},  // end of input
      {{"clean", "--older-than", "0"}, "no\n", 1, "Nothing was deleted."},
      {{"clean", "code/elsewhere"}, "y\n", 1, "not in the last scan report: "},
      {{"scan", "code/elsewhere"}, "", 1, "not a folder: "},
  };
  for (const auto& c : cases) {
    const Outcome r = Orvalctl(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.args[1];
    EXPECT_EQ(Remaining().size(), 3u) << c.args[1];
  }
  // The same question answered yes does delete.
  const Outcome r = Orvalctl({"clean", "code/fresh"}, "YES\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Delete 1 folder (100.0 KiB)? [y/N]"));
  EXPECT_THAT(Remaining(), ElementsAre("code/old/node_modules", "code/rusty/target"));
}

TEST_F(OrvalctlTest, XcodeItemsAreListedAndTheNamedOnesCleanedAfterAYes) {
  Write("Library/Developer/Xcode/DerivedData/App-abc/Build/x.o", std::string(300, 'o'));
  Write("Library/Developer/Xcode/Archives/2026-12-01/App.xcarchive/Info.plist", "<plist/>");
  const Outcome list = Orvalctl({"xcode"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("derived data  App-abc"));
  EXPECT_THAT(list.out, HasSubstr("300 B"));
  EXPECT_THAT(list.out, HasSubstr("total"));

  EXPECT_EQ(Orvalctl({"xcode", "--clean", "App-abc"}, "n\n").status, 1);
  EXPECT_TRUE(fs::exists(Home("Library/Developer/Xcode/DerivedData/App-abc")));
  const Outcome unknown = Orvalctl({"xcode", "--clean", "App-abc", "Nope", "--yes"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("no Xcode item named \"Nope\""));
  EXPECT_TRUE(fs::exists(Home("Library/Developer/Xcode/DerivedData/App-abc")));

  const Outcome clean = Orvalctl({"xcode", "--clean", "App-abc", "--yes"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_THAT(clean.out, HasSubstr("deleted  App-abc"));
  EXPECT_THAT(clean.out, HasSubstr("Reclaimed 300 B."));
  EXPECT_FALSE(fs::exists(Home("Library/Developer/Xcode/DerivedData/App-abc")));
  EXPECT_TRUE(fs::exists(Home("Library/Developer/Xcode/Archives/2026-12-01")));
}

TEST_F(OrvalctlTest, SdkVersionsAreListedAndTheNamedOnesUninstalled) {
  Write(".nvm/nvm.sh", kNvm);
  Write(".nvm/versions/node/v20.10.0/bin/node", std::string(300, 'n'));
  Write(".nvm/versions/node/v16.20.2/bin/node", std::string(500, 'n'));
  const Outcome list = Orvalctl({"sdk"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("Node.js   Node.js v16.20.2"));
  EXPECT_THAT(list.out, Not(HasSubstr("v20.10.0")));  // the version in use

  const Outcome clean = Orvalctl({"sdk", "--clean", "Node.js v16.20.2"}, "y\n");
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_THAT(clean.out, HasSubstr("deleted  Node.js v16.20.2"));
  std::ifstream uninstalled(Home("nvm.args"));
  std::string args((std::istreambuf_iterator<char>(uninstalled)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "v16.20.2\n");
}

TEST_F(OrvalctlTest, UnreachableDaemonIsOneLineWithTheAddress) {
  for (const auto& [args, env] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"monitor"}, "ORVALD_ADDR=127.0.0.1:1"},
           {{"--addr", "127.0.0.1:1", "scan"}, ""},
           {{"stats", "--addr", "127.0.0.1:1"}, "ORVALD_ADDR=127.0.0.1:2"}}) {
    std::vector<std::string> env_list;
    if (!env.empty()) env_list.push_back(env);
    const Outcome r = Orvalctl(args, "", env_list);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("orvalctl: cannot reach orvald at 127.0.0.1:1 ("));
    EXPECT_THAT(r.err, HasSubstr("start it with"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The default address when neither is given: the daemon's own socket.
  const Outcome r = Orvalctl({"monitor"}, "", {"ORVALD_ADDR=", "XDG_RUNTIME_DIR=/nonexistent"});
  EXPECT_THAT(r.err, HasSubstr("at unix:/nonexistent/orvald/orvald.sock ("));
}

TEST_F(OrvalctlTest, UsageErrorsExitTwoBeforeAnyCall) {
  // The address refuses: a usage error must be found without asking the daemon anything.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"--bogus", "scan"},
      {"scan", "a", "b"},
      {"clean"},
      {"clean", "--older-than", "-1"},
      {"clean", "--older-than", "soon"},
      {"project"},
      {"monitor", "--watch"},  // not a terminal
      {"monitor", "--watch", "--json"},
      {"xcode", "--clean"},
  };
  for (const auto& args : cases) {
    const Outcome r = Orvalctl(args, "", {"ORVALD_ADDR=127.0.0.1:1"});
    EXPECT_EQ(r.status, 2) << absl::StrJoin(args, " ") << ": " << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("cannot reach"))) << absl::StrJoin(args, " ");
  }
  EXPECT_EQ(Orvalctl({"--help"}, "", {"ORVALD_ADDR=127.0.0.1:1"}).status, 0);
}

TEST_F(OrvalctlTest, EveryCommandAnswersInJson) {
  TestRepo mine(Home("code/mine"));
  mine.Write("main.go", "package main\n");
  mine.Commit(DaysAgo(3));

  const struct {
    std::vector<std::string> args;
    std::vector<std::string> keys;
  } cases[] = {
      {{"monitor", "--json"}, {"GetCPUUsage", "GetMemoryUsage", "GetNetworkSpeed", "GetLocalIP",
                               "GetPublicIP", "GetBatteryLevel", "GetCPUTemperature"}},
      {{"stats", "--json"},
       {"GetContributions", "GetCodeStatistics", "GetProjectStorageUsage", "GetProjectStatus"}},
      {{"xcode", "--json"}, {"device_supports", "simulators", "archives"}},
      {{"sdk", "--json"}, {"sdk_version_managers_reclaimable_items"}},
      {{"project", "--json", "code/mine"}, {"project_name", "project_activity_by_day"}},
  };
  for (const auto& c : cases) {
    const Outcome r = Orvalctl(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err << r.out;
    ASSERT_TRUE(nlohmann::json::accept(r.out)) << c.args[0] << ": " << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    for (const std::string& key : c.keys) EXPECT_TRUE(j.contains(key)) << c.args[0] << " " << key;
  }
  // The public address is not configured: shown as the daemon's error, not a failure.
  const nlohmann::json monitor = nlohmann::json::parse(Orvalctl({"monitor", "--json"}).out);
  EXPECT_THAT(monitor["GetPublicIP"]["error"]["message"].get<std::string>(),
              HasSubstr("monitor.public_ip.addr is not set"));
  // The project's answer is the daemon's, for the absolute path of the relative one given.
  const nlohmann::json project =
      nlohmann::json::parse(Orvalctl({"project", "--json", "code/mine"}).out);
  EXPECT_EQ(project["project_name"], "mine");
  EXPECT_EQ(project["project_activity_by_day"].size(), 180u);
  EXPECT_EQ(project["commits_by_day_in_last_week"][4], 1);
}

TEST_F(OrvalctlTest, PeopleSeeTablesAndTheDaemonsErrors) {
  TestRepo mine(Home("code/mine"));
  mine.Write("main.go", "package main\n");
  mine.Commit(DaysAgo(3));
  const Outcome stats = Orvalctl({"stats"});
  EXPECT_EQ(stats.status, 0) << stats.err;
  EXPECT_THAT(stats.out, HasSubstr("Contributions"));
  EXPECT_THAT(stats.out, HasSubstr("~/code/mine"));
  const Outcome project = Orvalctl({"project", "code/mine"});
  EXPECT_EQ(project.status, 0) << project.err;
  EXPECT_THAT(project.out, HasSubstr("Last 180 days"));
  const Outcome monitor = Orvalctl({"monitor"});
  EXPECT_EQ(monitor.status, 0) << monitor.err;
  EXPECT_THAT(monitor.out, HasSubstr("Public IP    not configured"));
  for (const Outcome* r : {&stats, &project, &monitor}) {
    for (absl::string_view line : absl::StrSplit(r->out, '\n')) {
      EXPECT_LE(orvalctl::format::DisplayWidth(std::string(line)), 80) << line;
    }
  }
  // A failed call: the daemon's message, exit status 1.
  const Outcome missing = Orvalctl({"project", "code/none"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("orvalctl: GetProjectDetail: get project detail: "));
}

}  // namespace
}  // namespace e2e
