// orvald: the background daemon. Loads its configuration, builds every component in a fixed
// order, serves the gRPC API until SIGINT, SIGTERM or SIGQUIT, then cleans up in reverse
// order.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "common/executor.h"
#include "common/home.h"
#include "common/logger.h"
#include "orvald/cmd/orvald/flags.h"
#include "orvald/cmd/orvald/wire.h"
#include "orvald/internal/conf/bootstrap.h"
#include "orvald/internal/conf/loader.h"
#include "orvald/internal/biz/monitor/sensors.h"
#include "orvald/internal/server/app.h"
#include "platform/host/service_notifier.h"

namespace {

constexpr char kVersion[] = ORVALD_VERSION;

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

// The folder walks hold a folder open per level for each walking thread, and deletions one
// per level: the soft limit on open files (1024 for a user service by default) is raised to
// the hard one, which any process may do. Should that fail, the walks meet the lower limit as
// they meet an unreadable folder.
void RaiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

// A start-up failure: the message on standard error, exit status 2.
int Fail(const absl::Status& status) {
  std::fprintf(stderr, "%s\n", std::string(status.message()).c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that only the frame takes the stop signals.
  orvald::server::BlockStopSignals();
  // Before any thread exists too: it takes the service manager's socket out of the
  // environment, so that no program the daemon runs inherits it.
  platform::host::ServiceNotifier notifier = platform::host::ServiceNotifier::FromEnvironment();
  RaiseOpenFileLimit();
  // The pool for the file-system work starts now, with every thread it will ever have (and
  // the stop signals blocked in each).
  common::Executor::Process();

  const std::string id = HostName();
  const std::string program = argc > 0 ? argv[0] : "orvald";
  orvald::FlagsResult flags =
      orvald::ParseFlags(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), program);
  if (flags.outcome != orvald::FlagsResult::Outcome::kRun) {
    std::fputs(flags.message.c_str(), stderr);
    return flags.outcome == orvald::FlagsResult::Outcome::kHelp ? 0 : 2;
  }

  common::Logger logger = common::Logger::BaseOnStdout({id, "", kVersion});
  // The home folder is read once, at start: the folders discovery skips and the folder the
  // traffic database lives in come from it.
  common::HomeAtStart();
  // The sensor tool is looked for beside the executable the system started.
  orvald::monitor::ExecutablePathAtStart();

  auto loader = orvald::conf::Loader::Load(flags.flags.conf, common::Logger::Default());
  if (!loader.ok()) return Fail(loader.status());
  if (absl::Status s = (*loader)->Watch(); !s.ok()) return Fail(s);
  auto bootstrap = orvald::conf::DecodeBootstrap((*loader)->tree());
  if (!bootstrap.ok()) return Fail(bootstrap.status());

  auto daemon = orvald::Wire(bootstrap->server(), bootstrap->data(), bootstrap->monitor(),
                             bootstrap->scan(), logger, {id, "", kVersion, {}},
                             std::move(notifier));
  if (!daemon.ok()) return Fail(daemon.status());

  absl::Status run = (*daemon)->app().Run();
  (*daemon)->Cleanup();
  (*loader)->Close();
  // Every component has waited for its work: the pool's threads are idle, and end here.
  common::Executor::Process().Shutdown();
  if (!run.ok()) return Fail(run);
  return 0;
}
