// Only the daemon's own user and root may call it, over TCP and over its Unix socket. Another
// local user (nobody, through setpriv) asks it to delete a folder that only root may enter:
// the call is refused, the daemon says whom it refused, and the folder stays. The daemon's own
// user is served on both.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/testing/child.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using common::testing::kNobody;
using common::testing::TempTree;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The probe's one call, as `as_nobody` or as ourselves: its exit status and what it wrote.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunAs(bool as_nobody, const std::vector<std::string>& command) {
  std::vector<std::string> argv;
  if (as_nobody) {
    argv = {"/usr/bin/setpriv", absl::StrCat("--reuid=", kNobody),
            absl::StrCat("--regid=", kNobody), "--clear-groups", "--"};
  }
  argv.insert(argv.end(), command.begin(), command.end());
  ChildProcess child(argv, "/");
  const int status = child.Wait(absl::Seconds(60));
  return {status, child.Stdout(), child.Stderr()};
}

Outcome CleanDependencyCall(bool as_nobody, const std::string& addr, const std::string& path) {
  return RunAs(as_nobody, {ORVALD_PROBE_BIN, "call-clean-dependency", addr, path});
}

class WhoMayCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
    // A folder that nobody cannot even open: the daemon, as root, could delete it.
    tree_.File("private/node_modules/dep/index.js", 10);
    tree_.Chmod("private", 0700);
  }

  std::string Target() const { return tree_.Path("private/node_modules"); }

  TempTree tree_{"orvald_who_may_call"};
};

TEST_F(WhoMayCallTest, AnotherUserIsRefusedOverTcp) {
  Daemon daemon(Config("127.0.0.1:0"));
  const std::string addr = daemon.Address();
  ASSERT_NE(addr, "") << daemon.process().Stderr();

  const Outcome refused = CleanDependencyCall(true, addr, Target());
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr(absl::StrCat("call failed: 7 caller uid ", kNobody,
                                                  " is not the daemon's user")));
  EXPECT_TRUE(fs::exists(Target()));
  EXPECT_THAT(daemon.process().Stdout(),
              HasSubstr(absl::StrCat(": uid ", kNobody, " is not the daemon's user (uid 0)")));

  // orvalctl, refused, says so after one round of calls: a refusal is no daemon warming up,
  // to be asked again for seconds.
  const auto refusals = [&daemon] {
    const std::string out = daemon.process().Stdout();
    size_t n = 0;
    for (size_t at = out.find("refused a call"); at != std::string::npos;
         at = out.find("refused a call", at + 1)) {
      ++n;
    }
    return n;
  };
  const size_t before = refusals();
  const Outcome monitor = RunAs(true, {ORVALCTL_BIN, "--addr", addr, "monitor"});
  EXPECT_EQ(monitor.status, 1) << monitor.err;
  EXPECT_THAT(monitor.out, HasSubstr("unavailable: caller uid 65534 is not the daemon's user"));
  EXPECT_LE(refusals() - before, 9u) << "one round: six readings and three facts";

  const Outcome served = CleanDependencyCall(false, addr, Target());
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_EQ(served.out, "10\n");
  EXPECT_FALSE(fs::exists(Target()));
  ExpectCleanStop(daemon);
}

TEST_F(WhoMayCallTest, AnotherUserIsRefusedOnTheSocket) {
  TempTree run("orvald_who_may_call_run");
  const std::string socket = run.Path("orvald/orvald.sock");
  Daemon daemon(absl::StrCat("server:\n  grpc:\n    network: unix\n    addr: \"", socket,
                             "\"\ndata:\n  database:\n    driver: sqlite3\n"));
  ASSERT_EQ(daemon.Address(), socket) << daemon.process().Stderr();
  struct stat st;
  ASSERT_EQ(stat(run.Path("orvald").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string addr = "unix:" + socket;

  // The folder keeps nobody out before the daemon is asked anything.
  Outcome refused = CleanDependencyCall(true, addr, Target());
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_TRUE(fs::exists(Target()));
  // Opened up by hand, the socket still refuses: the kernel names the peer's user.
  run.Chmod("orvald", 0711);
  run.Chmod("orvald/orvald.sock", 0666);
  refused = CleanDependencyCall(true, addr, Target());
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("call failed: 14 "));  // UNAVAILABLE: the connection closed
  EXPECT_TRUE(fs::exists(Target()));
  EXPECT_THAT(daemon.process().Stdout(),
              HasSubstr(absl::StrCat(" from uid ", kNobody, " (pid ")));

  const Outcome served = CleanDependencyCall(false, addr, Target());
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_FALSE(fs::exists(Target()));
  ExpectCleanStop(daemon);
  EXPECT_FALSE(fs::exists(socket)) << "the socket outlived the daemon";
}

}  // namespace
}  // namespace e2e
