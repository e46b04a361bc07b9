#include "orvald/internal/biz/clean_service.h"

#include <atomic>
#include <cstddef>
#include <mutex>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "common/for_each_index.h"
#include "common/process.h"
#include "common/quote.h"
#include "common/remove_tree.h"

namespace orvald::biz {
namespace {

// How long one "xcrun simctl delete" may take: it only unregisters a device whose folder is
// already gone.
constexpr absl::Duration kSimctlTimeout = absl::Seconds(60);

// Whether `name` has the form of a simulator's device identifier, a UUID: 8-4-4-4-12
// hexadecimal digits. simctl also takes words ("all", "unavailable", "booted") and options in
// that place; a folder named so must never reach it.
bool IsDeviceIdentifier(absl::string_view name) {
  constexpr absl::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  if (name.size() != kShape.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool ok = kShape[i] == '-' ? name[i] == '-' : absl::ascii_isxdigit(name[i]);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

CleanService::CleanService(const common::Logger& logger, std::stop_token stop)
    : log_(logger.WithMessageKey("biz/clean")), stop_(std::move(stop)) {}

CleanDependencyResult CleanService::CleanDependencyProjects(
    const common::ContextPtr& ctx, const std::vector<CleanDependencyProject>& projects) const {
  // Each path is decided here, before any deletion starts, so that a deadline passing while
  // deletions run does not drop the paths that happen to come later.
  std::vector<const std::string*> paths;
  for (const CleanDependencyProject& project : projects) {
    for (const std::string& path : project.reclaimable_item_paths) {
      if (!ctx->Done()) paths.push_back(&path);
    }
  }
  std::atomic<uint64_t> total{0};
  // A request may name thousands of paths; deleting is disk-bound.
  common::ForEachIndex(paths.size(), common::ProcessWaitThreads(), [&](size_t i) {
    const std::string& path = *paths[i];
    // The tree is measured while it is removed, in one pass: this line comes first.
    log_.Debug(absl::StrCat("removing path: ", path));
    const absl::Status status = common::RemoveTree(
        path, {.on_size = [&total](uint64_t size) {
                 total.fetch_add(size, std::memory_order_relaxed);
               },
               .on_stat_error = [this](const std::string& entry, const absl::Status& error) {
                 log_.Error(absl::StrCat("get size for file: ", entry, " ", error.message()));
               },
               .stop = stop_});
    if (!status.ok()) log_.Error(status.message());
  }, stop_);
  return CleanDependencyResult{.total_size = total.load()};
}

std::vector<XcodeReclaimableItemCleanReport> CleanService::CleanXcodeReclaimableItem(
    const common::ContextPtr& ctx, const std::vector<XcodeReclaimableItem>& items) const {
  std::vector<const XcodeReclaimableItem*> todo;
  for (const XcodeReclaimableItem& item : items) {
    if (!ctx->Done()) todo.push_back(&item);
  }
  std::mutex mu;
  std::vector<XcodeReclaimableItemCleanReport> reports;
  common::ForEachIndex(todo.size(), common::ProcessWaitThreads(), [&](size_t i) {
    const XcodeReclaimableItem& item = *todo[i];
    log_.Debug(absl::StrCat("removing path: ", item.path));
    const absl::Status status = common::RemoveTree(item.path, {.stop = stop_});
    if (!status.ok()) log_.Error(status.message());
    {
      std::lock_guard<std::mutex> lock(mu);
      reports.push_back({item, status.ok()});
    }
    // A relative path was refused and nothing deleted: its simulator stays registered too.
    if (!absl::StartsWith(item.path, "/")) return;
    if (!absl::StrContains(item.path, "CoreSimulator/Devices")) return;
    // The piece after the last "/", as a plain split gives it: a path ending in "/" yields an
    // empty identifier, which is no device's, rather than the folder above.
    const std::string id = item.path.substr(item.path.rfind('/') + 1);
    if (!IsDeviceIdentifier(id)) {
      log_.Warn(absl::StrCat("not removing simulator: ", common::Quote(id),
                             " is not a device identifier"));
      return;
    }
    log_.Info(absl::StrCat("removing simulator: ", id));
    const common::ProcessResult run =
        common::RunProcess({"xcrun", "simctl", "delete", id},
                           {.combine_stderr = true, .timeout = kSimctlTimeout, .stop = stop_});
    if (!run.status.ok()) {
      log_.Error(absl::StrCat(run.status.message(), " command output: ", run.output));
    }
  }, stop_);
  return reports;
}

absl::Status CleanService::RemovePath(const std::string& path) const {
  return common::RemoveTree(path, {.stop = stop_});
}

std::unique_ptr<CleanService> NewCleanService(const common::Logger& logger,
                                              std::stop_token stop) {
  return std::make_unique<CleanService>(logger, std::move(stop));
}

}  // namespace orvald::biz
