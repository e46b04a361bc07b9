#ifndef ORVALD_INTERNAL_BIZ_CLEAN_SERVICE_H_
#define ORVALD_INTERNAL_BIZ_CLEAN_SERVICE_H_

// CleanService deletes what a client picked from earlier scans: project dependency folders
// and Xcode items. It trusts the paths it is given (they are not checked against any scan)
// but deletes only absolute ones, and never follows a link while deleting (see
// common/remove_tree.h). It keeps nothing between calls; calls are not serialised against each
// other.
//
// Work over many items runs on a bounded pool of threads, all joined before a call returns.
// Whether the call's context is done is looked at for each item as the call hands it out,
// before any deletion starts: a call whose client had already gone deletes nothing, and a
// deadline that passes while the deletions run does not stop them. The daemon stopping does:
// no further item is started and the deletions under way give up at their next entry (each
// logged at error level as "remove <path>: daemon stopping"), leaving what they had not
// reached.
//
// The mixed-case operation names are the system's own vocabulary.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "common/context.h"
#include "common/logger.h"

namespace orvald::biz {

struct CleanDependencyProject {
  std::string name;  // carried along
  std::string path;  // carried along
  std::vector<std::string> reclaimable_item_paths;  // absolute paths to delete
};

struct CleanDependencyResult {
  uint64_t total_size = 0;  // bytes counted in the deleted trees
};

struct XcodeReclaimableItem {
  std::string path;
  std::string name;
  int64_t size_in_bytes = 0;
};

struct XcodeReclaimableItemCleanReport {
  XcodeReclaimableItem item;
  bool success = false;  // the path was deleted
};

class CleanService {
 public:
  // Logs with `logger`, messages under the key "biz/clean". `stop` is the daemon's.
  explicit CleanService(const common::Logger& logger, std::stop_token stop = {});

  // Deletes every path of every project. The total counts the size of every entry met that
  // is not a folder (a link's own size; a hard-linked file once per link met), also when its
  // deletion then failed; a missing path adds 0. Failures are logged. Never fails.
  CleanDependencyResult CleanDependencyProjects(
      const common::ContextPtr& ctx, const std::vector<CleanDependencyProject>& projects) const;

  // Deletes every item's path and reports each, in the order the deletions finished; an item
  // handed out after the context was done has no report. After deleting a path that contains
  // "CoreSimulator/Devices", runs "xcrun simctl delete <id>", where <id> is the text after the
  // path's last "/", but only when <id> has a device identifier's form (8-4-4-4-12
  // hexadecimal digits); any other name ("all", "booted", "-h", empty for a path ending in
  // "/") is logged as a warning and runs nothing. xcrun's failure is only logged, and it is
  // killed after 60 s or when the daemon stops. A relative path deletes nothing, runs nothing
  // and is reported not cleaned. Never fails.
  std::vector<XcodeReclaimableItemCleanReport> CleanXcodeReclaimableItem(
      const common::ContextPtr& ctx, const std::vector<XcodeReclaimableItem>& items) const;

  // Deletes one path a client named (an SDK version to remove directly), giving up when the
  // daemon stops; see common::RemoveTree for what is deleted and the errors.
  absl::Status RemovePath(const std::string& path) const;

 private:
  const common::Logger log_;  // message key "biz/clean"
  const std::stop_token stop_;
};

std::unique_ptr<CleanService> NewCleanService(const common::Logger& logger,
                                              std::stop_token stop = {});

}  // namespace orvald::biz

#endif  // ORVALD_INTERNAL_BIZ_CLEAN_SERVICE_H_
