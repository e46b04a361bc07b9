// orvalctl against the real daemon, with a temporary HOME of real git projects: what scripts
// read (--json, exit statuses), what gets deleted and what does not, and the errors a person
// sees. The terminal views are tested in orvalctl_tty_test.cc.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/process.h"
#include "common/testing/eventually.h"
#include "common/testing/held_file.h"
#include "gmock/gmock.h"
#include "google/protobuf/util/json_util.h"
#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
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

// Drives the orvalctl program as a child process against a daemon that the fixture starts anew for
// each test, and judges it by exit status, by standard output and standard error taken separately,
// and by what is left on disk in the daemon's HOME. The constructor lays out three git projects
// there before a test body runs; Start launches a command, Finish waits and collects, and Orvalctl
// does both in one call. Tests that clean projects run a scan first, because clean picks from the
// report the daemon keeps. The gRPC helpers talk to the same daemon directly, either to act as a
// second client or to read the state that orvalctl's output is compared with.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string DaysAgo(int days) { return orvald::git::testing::HoursAgo(24 * days); }

class OrvalctlTest : public ::testing::Test {
 protected:
  // The daemon listens on port 0, so the system picks a free port; commands learn the real one
  // from daemon_.Address() in Start.
  OrvalctlTest() : daemon_(Config("127.0.0.1:0")), home_(daemon_.home()) {
    // Two projects whose last commit is old enough for the scan to suggest them, one that is
    // not; each with a folder to reclaim of a different size.
    Project("code/old", "package.json", 60, "node_modules/dep", 3);
    // The numbers are chosen together. Sizes come to 300, 200 and 100 KiB, so the order by size is
    // old, rusty, fresh. Ages of 60, 90 and 1 days let a limit of 70 days pick rusty alone and a
    // limit of 30 pick old as well. Changing one breaks expectations in several tests.
    Project("code/rusty", "Cargo.toml", 90, "target/debug", 2);
    Project("code/fresh", "package.json", 1, "node_modules/dep", 1);
  }
  // The destructor body runs before the members are destroyed, so daemon_ still exists here, and
  // the way the daemon stops is checked after each test as well.
  ~OrvalctlTest() override { ExpectCleanStop(daemon_); }

  // A git project at `rel` under HOME with `marker`, committed `days` ago, holding `files`
  // files of 100 KiB in `folder` (not committed).
  void Project(const std::string& rel, const std::string& marker, int days,
               const std::string& folder, int files) {
    TestRepo repo(absl::StrCat(home_, "/", rel));
    // A Cargo.toml gets a minimal TOML package; other markers get "{}", which is an empty JSON
    // object and suits package.json.
    repo.Write(marker, marker == "Cargo.toml" ? "[package]\nname = \"x\"\n" : "{}");
    repo.Write("main.js", "console.log(1);\n");
    // The commit has to come before the loop below: that order is what keeps the reclaimable files
    // out of it.
    repo.Commit(DaysAgo(days));
    for (int i = 0; i < files; ++i) {
      // 100 << 10 is 102400 bytes, so three files make 307200 bytes, which the tables show as
      // 300.0 KiB.
      repo.Write(absl::StrCat(folder, "/f", i), std::string(100 << 10, 'x'));
    }
  }

  // Plain joining, with no clean-up of the path: a trailing slash in `rel` is kept, which one test
  // uses to name a project in a second spelling.
  std::string Home(const std::string& rel) const { return absl::StrCat(home_, "/", rel); }

  // Creates missing parent folders first, since opening an output file does not. An existing file
  // is replaced, and the temporary stream closes at the end of the statement, so the text is
  // written out before a command starts.
  void Write(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(Home(rel)).parent_path());
    std::ofstream(Home(rel)) << text;
  }

  // orvalctl with `args`, run in HOME with the daemon's address, its output going to pipes.
  std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, const std::string& input = "",
                                      std::vector<std::string> env = {}) {
    args.insert(args.begin(), ORVALCTL_BIN);
    env.push_back(absl::StrCat("HOME=", home_));
    // The fixture's address is added only when the caller gave none. The test is on the prefix
    // "ORVALD_ADDR=", so an entry with an empty value also counts as given; that is how a test
    // gets orvalctl to fall back to its default address.
    if (std::none_of(env.begin(), env.end(),
                     [](const std::string& v) { return absl::StartsWith(v, "ORVALD_ADDR="); })) {
      env.push_back(absl::StrCat("ORVALD_ADDR=", daemon_.Address()));
    }
    return std::make_unique<ChildProcess>(args, home_, env, input);
  }

  // Waits before reading, so that both outputs are those of a finished process. Tests that must
  // act while the command runs call Start themselves and come here at the end.
  static Outcome Finish(ChildProcess& child) {
    Outcome r;
    r.status = child.Wait(absl::Seconds(120));
    r.out = child.Stdout();
    r.err = child.Stderr();
    return r;
  }

  Outcome Orvalctl(std::vector<std::string> args, const std::string& input = "",
                   std::vector<std::string> env = {}) {
    // The child is a temporary that lives until the end of this full expression, which is long
    // enough for Finish to read from it.
    return Finish(*Start(std::move(args), input, std::move(env)));
  }

  // Another client's scan of `folder`, over gRPC; returns once the daemon says it runs.
  void StartScanOf(const std::string& folder) {
    auto stub = v1::Scan::NewStub(daemon_.Channel());
    v1::StartScanRequest request;
    request.mutable_options()->set_path(folder);
    v1::StartScanResponse started;
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE; the same goes for EndScan.
    ASSERT_TRUE(stub->StartScan(CallContext().get(), request, &started).ok());
  }

  // The status of the daemon's scan now.
  v1::ScanStatus ScanStatusNow() {
    auto stub = v1::Scan::NewStub(daemon_.Channel());
    // The callback accepts the first event, and that event's status is the answer. If no event
    // came, the result is SCAN_STATUS_READY, so a caller that expects RUNNING fails instead of
    // reading an empty list.
    const std::vector<v1::ScanStatusStreamEvent> first =
        FollowScan(*stub, [](const v1::ScanStatusStreamEvent&) { return true; });
    return first.empty() ? v1::SCAN_STATUS_READY : first.front().status();
  }

  // Waits for the daemon's scan to end, cancelling it first when `cancel`.
  void EndScan(bool cancel) {
    auto stub = v1::Scan::NewStub(daemon_.Channel());
    if (cancel) {
      v1::CancelScanResponse cancelled;
      ASSERT_TRUE(stub->CancelScan(CallContext().get(), {}, &cancelled).ok());
    }
    // The cancel call is followed by reading the status stream here, so the helper returns after
    // following the scan and not merely after the request was accepted.
    FollowScan(*stub);
  }

  v1::FetchScanReportResponse Report() {
    v1::FetchScanReportResponse report;
    const grpc::Status s =
        v1::Scan::NewStub(daemon_.Channel())->FetchScanReport(CallContext().get(), {}, &report);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. After
    // a failed call the report goes back as it is and the comparison in the test fails too.
    EXPECT_TRUE(s.ok()) << s.error_message();
    return report;
  }

  // Which of the three reclaimable folders are still there.
  std::vector<std::string> Remaining() const {
    // The result keeps the order of the list below, not an order on disk, so tests can compare it
    // with ElementsAre.
    std::vector<std::string> left;
    for (const char* f : {"code/old/node_modules", "code/rusty/target", "code/fresh/node_modules"}) {
      if (fs::exists(Home(f))) left.push_back(f);
    }
    return left;
  }

  // Must stay declared before home_: members are initialised in the order of declaration, and
  // home_ is read from the running daemon_.
  Daemon daemon_;
  const std::string home_;
};

TEST_F(OrvalctlTest, ScanJsonIsTheReportTheDaemonKeeps) {
  const Outcome r = Orvalctl({"scan", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  v1::FetchScanReportResponse printed;
  // The output is parsed back into the message type and compared field by field with the daemon's
  // report, so spacing and the order of keys in the JSON do not matter.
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

TEST_F(OrvalctlTest, ScanTableIsLargestFirstWithTheTotal) {
  const Outcome r = Orvalctl({"scan", Home("code")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = absl::StrSplit(r.out, '\n', absl::SkipEmpty());
  // Six lines once blank ones are dropped: the heading, three projects, the total and the scan's
  // duration. The ASSERT also protects the indexing below.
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

TEST_F(OrvalctlTest, CleanSaysWhatTheDaemonMeasuredNotWhatTheScanSaw) {
  ASSERT_EQ(Orvalctl({"scan"}).status, 0);
  // Both folders grow by 100 KiB after the scan.
  Write("code/old/node_modules/later", std::string(100 << 10, 'x'));
  Write("code/rusty/target/later", std::string(100 << 10, 'x'));

  const Outcome r = Orvalctl({"clean", "--yes", "code/old"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two figures for one folder: the plan still carries the scan's 300.0 KiB, while the result is
  // 400.0 KiB, three files from the fixture plus the one added since.
  EXPECT_THAT(r.out, ::testing::ContainsRegex("total: 1 folder +300.0 KiB"));  // the scan's
  EXPECT_THAT(r.out, HasSubstr("Reclaimed 400.0 KiB."));

  const Outcome j = Orvalctl({"clean", "--yes", "--json", "code/rusty"});
  ASSERT_EQ(j.status, 0) << j.err;
  // Two files of 100 KiB from the fixture and one added later make 307200 bytes, compared as a
  // JSON number here.
  EXPECT_EQ(nlohmann::json::parse(j.out)["reclaimed_bytes"], 300u << 10);
}

TEST_F(OrvalctlTest, OlderThanTakesEverySuggestedProjectOfThatAge) {
  ASSERT_EQ(Orvalctl({"scan"}).status, 0);
  // Only the project committed 90 days ago is past 70 days; the one at 60 stays. The second run,
  // with 30, then finds that one, and the project of 1 day survives both.
  const Outcome r = Orvalctl({"clean", "--older-than", "70", "--yes", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json answer = nlohmann::json::parse(r.out);
  EXPECT_EQ(answer["completed"], true);
  // Compared as the text "204800", not as a number: protobuf's JSON form writes 64-bit integers as
  // strings.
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
      {{"scan", "code/elsewhere"}, "", 1, "no such folder: "},
  };
  // The cases share one scan and run in sequence, which works because each must leave all three
  // folders in place. The messages are looked for on standard error, also for the dry run that
  // exits with 0.
  for (const auto& c : cases) {
    const Outcome r = Orvalctl(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.args[1];
    EXPECT_EQ(Remaining().size(), 3u) << c.args[1];
  }
  // The same question answered yes does delete.
  const Outcome r = Orvalctl({"clean", "code/fresh"}, "YES\n");
  // The answer is accepted in capitals too. The question itself goes to standard error, which
  // keeps standard output for results.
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
  // One unknown name stops the whole command: App-abc is a valid item and --yes is given, yet it
  // must still be there afterwards.
  const Outcome unknown = Orvalctl({"xcode", "--clean", "App-abc", "Nope", "--yes"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("no Xcode item with the ID, path or name \"Nope\""));
  EXPECT_TRUE(fs::exists(Home("Library/Developer/Xcode/DerivedData/App-abc")));

  const Outcome clean = Orvalctl({"xcode", "--clean", "App-abc", "--yes"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_THAT(clean.out,
              HasSubstr("deleted      App-abc (~/Library/Developer/Xcode/DerivedData/App-abc)"));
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
  EXPECT_THAT(list.out, HasSubstr("Node.js   Node.js v16.20.2  nvm:v16.20.2"));
  EXPECT_THAT(list.out, Not(HasSubstr("v20.10.0")));  // the version in use

  const Outcome clean = Orvalctl({"sdk", "--clean", "Node.js v16.20.2"}, "y\n");
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_THAT(clean.out, HasSubstr("deleted      Node.js v16.20.2 (nvm:v16.20.2)"));
  // The uninstall is checked through nvm.args in HOME, which must hold exactly the one version
  // asked for, so a second or a wrong version would show up.
  std::ifstream uninstalled(Home("nvm.args"));
  std::string args((std::istreambuf_iterator<char>(uninstalled)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "v16.20.2\n");
}

TEST_F(OrvalctlTest, UnreachableDaemonIsOneLineWithTheAddress) {
  // The address comes from the environment, from the option before the command, and from the
  // option after it. The last case sets port 2 in the environment and port 1 by option, and
  // expects port 1: the option wins.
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
    // Exactly one newline means that the reason and the advice on starting the daemon share a
    // single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The default address when neither is given: the daemon's own socket.
  const Outcome r = Orvalctl({"monitor"}, "", {"ORVALD_ADDR=", "XDG_RUNTIME_DIR=/nonexistent"});
  // With ORVALD_ADDR empty, the path is built from XDG_RUNTIME_DIR: /nonexistent gives
  // /nonexistent/orvald/orvald.sock.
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
    // Status 2 tells a usage error from an unreachable daemon, which exits with 1. With this
    // address, a command that tried to connect before checking its arguments would give 1.
    EXPECT_EQ(r.status, 2) << absl::StrJoin(args, " ") << ": " << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("cannot reach"))) << absl::StrJoin(args, " ");
  }
  EXPECT_EQ(Orvalctl({"--help"}, "", {"ORVALD_ADDR=127.0.0.1:1"}).status, 0);
  const Outcome version = Orvalctl({"--version"}, "", {"ORVALD_ADDR=127.0.0.1:1"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex("orvalctl [0-9]+\\.[0-9]+\\.[0-9]+\n"));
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
    // Checked before parsing because parse throws on malformed text, which would end the test
    // without showing the output.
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
  // The same unset address appears as an error object under --json; in the table it becomes a
  // plain remark, and the exit status is 0 in both forms.
  EXPECT_THAT(monitor.out, HasSubstr("Public IP    not configured"));
}


// Relative to HOME, and ending in a slash so that an identifier can be appended directly.
constexpr char kDevices[] = "Library/Developer/CoreSimulator/Devices/";

TEST_F(OrvalctlTest, SimulatorsOfOneNameAreCleanedOnlyByTheirIdentifier) {
  // Two simulators of the same name and runtime, as an update of the tools leaves them.
  const std::string first = "1F6C1A42-5B9E-4C1D-9E1A-00000000000A";
  const std::string second = "1F6C1A42-5B9E-4C1D-9E1A-00000000000B";
  for (const std::string& id : {first, second}) {
    Write(kDevices + id + "/device.plist",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>name</key><string>Phone 15</string>"
          "<key>runtime</key><string>com.example.CoreSimulator.SimRuntime.Sim-17-2</string>"
          "</dict></plist>\n");
    Write(kDevices + id + "/data/disk.img", std::string(1000, 'd'));
  }
  const Outcome list = Orvalctl({"xcode"});
  ASSERT_EQ(list.status, 0) << list.err;
  // The label joins the name with the last part of the runtime, its hyphens shown as dots:
  // "Sim-17-2" becomes "Sim.17.2". Both entries read the same up to the identifier.
  EXPECT_THAT(list.out, HasSubstr("simulator  Phone 15 (Sim.17.2)  " + first));
  EXPECT_THAT(list.out, HasSubstr("simulator  Phone 15 (Sim.17.2)  " + second));

  const Outcome by_name = Orvalctl({"xcode", "--clean", "Phone 15 (Sim.17.2)", "--yes"});
  // An ambiguous name counts as a usage error, status 2, while an unknown name gives 1. Even with
  // --yes neither simulator is removed, and the message lists both identifiers to choose from.
  EXPECT_EQ(by_name.status, 2) << by_name.err;
  EXPECT_THAT(by_name.err, HasSubstr("\"Phone 15 (Sim.17.2)\" fits 2 items"));
  EXPECT_THAT(by_name.err, HasSubstr(first));
  EXPECT_THAT(by_name.err, HasSubstr(second));
  EXPECT_TRUE(fs::exists(Home(kDevices + first)));
  EXPECT_TRUE(fs::exists(Home(kDevices + second)));

  const Outcome by_id = Orvalctl({"xcode", "--clean", first, "--yes"});
  EXPECT_EQ(by_id.status, 0) << by_id.err;
  EXPECT_THAT(by_id.out, HasSubstr("deleted      Phone 15 (Sim.17.2) (" + first + ")"));
  EXPECT_FALSE(fs::exists(Home(kDevices + first)));
  EXPECT_TRUE(fs::exists(Home(kDevices + second)));
}

TEST_F(OrvalctlTest, APlanShowsEveryPathWholeThroughAPipe) {
  const std::string project =
      "code/a-folder-with-a-rather-long-name-that-says-what-is-in-it-and-then-some-more-words-too/"
      "and-another-level-below-it/web-shop-frontend";
  Project(project, "package.json", 60, "node_modules/dep", 1);
  const std::string folder = "~/" + project + "/node_modules";
  // Guards the test's own premise: with a shorter path, a table that cuts long paths might still
  // show this one whole.
  ASSERT_GE(folder.size(), 150u);
  ASSERT_EQ(Orvalctl({"scan"}).status, 0);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"clean", "--dry-run", project}, {"clean", project}, {"scan"}}) {
    const Outcome r = Orvalctl(args, "n\n");
    // The scan's table names the project, while a clean plan names the folder to be deleted inside
    // it, so the expected text differs by command.
    EXPECT_THAT(r.out, HasSubstr(args[0] == "scan" ? "~/" + project : folder)) << args[1];
    EXPECT_THAT(r.out, Not(HasSubstr("…"))) << args[1];
  }
}

// Makes a file immutable for as long as it lives (root on a file system that has the flag).
class Immutable {
 public:
  explicit Immutable(std::string path) : path_(std::move(path)) {
    // Remembers whether the flag was really set. If chattr fails, set() is false, the test can
    // skip itself, and the destructor leaves the file alone.
    set_ = common::RunProcess({"chattr", "+i", path_}, {.combine_stderr = true}).status.ok();
  }
  // The flag has to go before the daemon's HOME can be removed. An object local to the test body
  // is destroyed before the fixture, which gives that order.
  ~Immutable() {
    if (set_) common::RunProcess({"chattr", "-i", path_}, {.combine_stderr = true});
  }
  bool set() const { return set_; }

 private:
  const std::string path_;
  bool set_ = false;
};

TEST_F(OrvalctlTest, AFolderThatCouldNotBeDeletedIsNamedAndFails) {
  ASSERT_EQ(Orvalctl({"scan"}).status, 0);
  // The immutable flag is used because file permissions would not stop a daemon running as root.
  // It is put on one of three files, so the folder can be emptied only in part.
  const Immutable stuck(Home("code/old/node_modules/dep/f0"));
  if (!stuck.set()) GTEST_SKIP() << "chattr +i needs root and a file system with the flag";

  const Outcome r = Orvalctl({"clean", "--yes", "code/old", "code/rusty"});
  EXPECT_EQ(r.status, 1);
  // The 400.0 KiB expected below are two files from old and two from rusty; the remaining 100.0
  // KiB are the one immutable file.
  EXPECT_THAT(r.out, HasSubstr("NOT DELETED  ~/code/old/node_modules\n"));
  EXPECT_THAT(r.out, HasSubstr("deleted      ~/code/rusty/target\n"));
  // The deletion went on past the file that stayed: of that folder only that file is left.
  EXPECT_THAT(r.out, HasSubstr("Reclaimed 400.0 KiB. Not deleted: 1 folder (100.0 KiB), still "
                               "on disk."));
  EXPECT_THAT(r.err, HasSubstr("1 of 2 folders could not be deleted: ~/code/old/node_modules"));
  EXPECT_THAT(Remaining(), ElementsAre("code/old/node_modules", "code/fresh/node_modules"));

  // The same in JSON: one document, the daemon's answer with what went and what stayed.
  const Outcome again = Orvalctl({"clean", "--yes", "--json", "code/old"});
  EXPECT_EQ(again.status, 1);
  const nlohmann::json j = nlohmann::json::parse(again.out);
  // "completed" is true although nothing was deleted, so a script has to look at the exit status,
  // "not_deleted" or "error" to notice the failure.
  EXPECT_EQ(j["completed"], true);  // the daemon's word
  EXPECT_EQ(j["deleted"].size(), 0u);
  ASSERT_EQ(j["not_deleted"].size(), 1u);
  EXPECT_EQ(j["not_deleted"][0]["path"], Home("code/old/node_modules"));
  EXPECT_EQ(j["error"]["code"], "ABORTED");
}

TEST_F(OrvalctlTest, AScanRefusesOrWaitsForAnotherClientsScan) {
  // Another client scans a folder whose one project the daemon cannot finish analysing until
  // the test lets it (it waits to open the project's HEAD).
  TestRepo slow(Home("other/slow"));
  slow.Write("package.json", "{}");
  slow.Commit(DaysAgo(1));
  // Held only after the commit above, since committing needs HEAD itself.
  common::testing::HeldFile head(Home("other/slow/.git/HEAD"));
  ASSERT_NO_FATAL_FAILURE(StartScanOf(Home("other")));
  ASSERT_EQ(ScanStatusNow(), v1::SCAN_STATUS_RUNNING);

  const Outcome refused = Orvalctl({"scan", "code"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("another scan is running"));
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(ScanStatusNow(), v1::SCAN_STATUS_RUNNING);  // and it goes on

  // With --wait, it waits for that scan to end, then scans and reports its own folder.
  std::unique_ptr<ChildProcess> waiting = Start({"scan", "--wait", "code"});
  EXPECT_TRUE(common::testing::Eventually([&] {
    return absl::StrContains(waiting->Stderr(), "Waiting for another client's scan to end.");
  })) << waiting->Stderr();
  EXPECT_EQ(ScanStatusNow(), v1::SCAN_STATUS_RUNNING);
  // The cancelled scan is followed to its end while HEAD is still held; the file is released only
  // afterwards.
  ASSERT_NO_FATAL_FAILURE(EndScan(/*cancel=*/true));
  head.Release();
  const Outcome waited = Finish(*waiting);
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_THAT(waited.out, HasSubstr("~/code/old"));
  // The report must be of the command's own folder, so the project from the cancelled scan may not
  // appear.
  EXPECT_THAT(waited.out, Not(HasSubstr("slow")));
}

TEST_F(OrvalctlTest, CleanTakesAnotherClientsReportOnlyByName) {
  ASSERT_EQ(Orvalctl({"scan"}).status, 0);
  const Outcome ours = Orvalctl({"clean", "--dry-run", "--older-than", "0"});
  EXPECT_EQ(ours.status, 0) << ours.err;
  EXPECT_THAT(ours.out, HasSubstr("From the scan of ~, just now."));

  // Another client's scan of another folder replaces the daemon's report.
  ASSERT_NO_FATAL_FAILURE(StartScanOf(Home("code/rusty")));
  ASSERT_NO_FATAL_FAILURE(EndScan(/*cancel=*/false));
  // An age limit would pick from whatever the report holds, so it is refused for a report that is
  // not from the user's own scan, even with --yes. Naming the project, as done below, is accepted.
  const Outcome refused = Orvalctl({"clean", "--older-than", "0", "--yes"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.out, HasSubstr("From a scan another client ran"));
  EXPECT_THAT(refused.err, HasSubstr("not of your last \"orvalctl scan\" (of ~)"));
  EXPECT_EQ(Remaining().size(), 3u);

  const Outcome named = Orvalctl({"clean", "--yes", "code/rusty"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_THAT(Remaining(), ElementsAre("code/old/node_modules", "code/fresh/node_modules"));
}

TEST_F(OrvalctlTest, ErrorsAreSentencesAndOneJsonForm) {
  fs::create_directories(Home("plain"));
  TestRepo anonymous(Home("code/anonymous"), /*email=*/"");
  anonymous.Write("main.go", "package main\n");
  // The repository has no email address of its own, so the commit is given one; the project then
  // has history and the missing address is what the command reports.
  anonymous.Commit(DaysAgo(3), "me@example.com");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string code;
    std::string says;
  } cases[] = {
      {{"project", "plain"}, 1, "FAILED_PRECONDITION", "~/plain is not a git repository"},
      {{"project", "code/none"}, 1, "NOT_FOUND", "no such folder: " + Home("code/none")},
      {{"project", "code/anonymous"}, 1, "FAILED_PRECONDITION",
       "git does not know your email address in ~/code/anonymous"},
      {{"xcode", "--clean", "Nope"}, 1, "NOT_FOUND", "no Xcode item with the ID"},
      {{"clean", "--bogus"}, 2, "INVALID_ARGUMENT",
       "The following argument was not expected: --bogus"},
      {{"--addr", "127.0.0.1:1", "stats"}, 1, "FAILED_PRECONDITION", "cannot reach orvald"},
  };
  // Each case runs twice, as text and with --json, and must end with the same status. Text errors
  // go to standard error and leave standard output empty; the JSON error object is printed on
  // standard output, also for the usage error with status 2.
  for (const auto& c : cases) {
    const std::string what = absl::StrJoin(c.args, " ");
    const Outcome text = Orvalctl(c.args);
    EXPECT_EQ(text.status, c.status) << what;
    EXPECT_THAT(text.err, HasSubstr("orvalctl: " + c.says)) << what;
    EXPECT_THAT(text.err, Not(HasSubstr("exit status"))) << what;
    EXPECT_EQ(text.out, "") << what;

    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const Outcome json = Orvalctl(args);
    EXPECT_EQ(json.status, c.status) << what;
    ASSERT_TRUE(nlohmann::json::accept(json.out)) << what << ": " << json.out;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["error"]["code"], c.code) << what;
    EXPECT_THAT(j["error"]["message"].get<std::string>(), HasSubstr(c.says)) << what;
  }
}

}  // namespace
}  // namespace e2e
