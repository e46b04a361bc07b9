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
// terminal; Ctrl-C cancels the scan), then prints the report. The daemon runs one scan at a
// time for all its clients: when another one is running, says so and fails, or with `wait`
// waits for it to end first.
int RunScan(Session& session, const std::string& path, bool wait);

struct CleanArgs {
  std::optional<int64_t> older_than_days;
  bool dry_run = false;
  bool yes = false;
  std::vector<std::string> projects;
};
// Deletes the reclaimable folders of projects of the last scan report.
int RunClean(Session& session, const CleanArgs& args);

struct ReclaimArgs {
  bool clean_given = false;  // --clean, with or without items
  std::vector<std::string> clean;  // each an ID, a path or a name only one item has
  bool yes = false;
};
// Lists the Xcode items, or cleans those named (with --clean and no names on a terminal, those
// picked by number from the list). A name that several items share is refused with exit
// status 2 and the candidates listed. Afterwards, what is still on disk is reported as not
// deleted (exit status 1).
int RunXcode(Session& session, const ReclaimArgs& args);
// The same for the SDK versions that could go; an uninstalled version is looked for again in
// its manager's list.
int RunSdk(Session& session, const ReclaimArgs& args);

// The machine at a glance, once or (`watch`) as a live view refreshed every second until q
// or Ctrl-C. REQUIRES for `watch`: standard input and output are a terminal.
int RunMonitor(Session& session, bool watch);

// Contributions, code statistics, storage per language and the project status table.
int RunStats(Session& session);

// One project folder's detail.
int RunProject(Session& session, const std::string& path);

}  // namespace orvalctl

#endif  // ORVALCTL_COMMANDS_H_
