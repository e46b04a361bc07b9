#ifndef ORVALCTL_COMMANDS_H_
#define ORVALCTL_COMMANDS_H_

// The commands of orvalctl. Each prints its result on standard output (a table, or the
// call's answer as JSON with --json), its errors on standard error, and returns the exit
// status (session.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvalctl/session.h"

namespace orvalctl {

// Starts a scan of `path` ("" for the home folder), follows it (a progress line on a
// terminal; Ctrl-C cancels the scan), then prints the report.
int RunScan(Session& session, const std::string& path);

struct CleanArgs {
  std::optional<int64_t> older_than_days;
  bool dry_run = false;
  bool yes = false;
  std::vector<std::string> projects;
};
// Deletes the reclaimable folders of projects of the last scan report.
int RunClean(Session& session, const CleanArgs& args);

// Lists the Xcode items, or cleans the named ones.
int RunXcode(Session& session, const std::vector<std::string>& clean, bool yes);
// Lists the SDK versions that could go, or cleans the named ones.
int RunSdk(Session& session, const std::vector<std::string>& clean, bool yes);

// The machine at a glance, once or (`watch`) as a live view refreshed every second until q
// or Ctrl-C. REQUIRES for `watch`: standard input and output are a terminal.
int RunMonitor(Session& session, bool watch);

// Contributions, code statistics, storage per language and the project status table.
int RunStats(Session& session);

// One project folder's detail.
int RunProject(Session& session, const std::string& path);

}  // namespace orvalctl

#endif  // ORVALCTL_COMMANDS_H_
