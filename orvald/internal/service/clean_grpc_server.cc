/*
 * Serves the three clean calls by turning protobuf requests into business-layer input and the
 * outcomes back into protobuf reports. CheckPaths has one overload per request type; its status is
 * an argument of Unary, so it is computed before Unary is entered and before any deletion can
 * start. Dependency folders and Xcode items go to the clean service in one batch per call, while
 * SDK items are handled one at a time through CleanSDKItem, which picks between a plain folder
 * removal and a version manager. Failures past the path check end up in the log and in the
 * response, not in the call's status.
 */
#include "orvald/internal/service/clean_grpc_server.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "orvald/internal/sdkvm/nvm.h"
#include "orvald/internal/sdkvm/rustup.h"
#include "orvald/internal/service/path_argument.h"

namespace orvald::service {
namespace {

using SDKItem = v1::SDKVersionManagersReclaimableItem;
using common::LogLevel;

// A report as the warning line shows it: {{path name bytes} cleaned}.
std::string ReportText(const biz::XcodeReclaimableItemCleanReport& report) {
  // Braces are ordinary characters to StrFormat, so both opening ones are printed. Path /d/App,
  // name App, 300 bytes and a failure give "{{/d/App App 300} false}".
  return absl::StrFormat("{{%s %s %d} %s}", report.item.path, report.item.name,
                         report.item.size_in_bytes, report.success ? "true" : "false");
}

// The first path to delete of `request` that CheckClientPath refuses, refused; OK when there
// is none.
grpc::Status CheckPaths(const v1::CleanDependencyRequest& request) {
  // Walks projects and their paths in request order, so when several paths are bad the client
  // reads about the first one.
  for (const v1::CleanDependencyRequest::Project& p : request.projects()) {
    for (const std::string& path : p.reclaimable_item_paths()) {
      if (grpc::Status refused = CheckClientPath(path); !refused.ok()) return refused;
    }
  }
  return grpc::Status::OK;
}

grpc::Status CheckPaths(const v1::CleanXcodeRequest& request) {
  for (const v1::ReclaimableItem& item : request.items_to_clean()) {
    if (grpc::Status refused = CheckClientPath(item.path()); !refused.ok()) return refused;
  }
  return grpc::Status::OK;
}

// Only the paths that would be deleted: those of remove-directly items that carry their record
// (an item without one names nothing and is reported not cleaned).
grpc::Status CheckPaths(const v1::CleanSDKRequest& request) {
  for (const SDKItem& item : request.items_to_clean()) {
    // The type is tested along with the record: a path left in a record of an item with another
    // reclaim type is not deleted, so it must not refuse the call either.
    if (item.reclaim_type() != SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY ||
        !item.has_reclaim_with_removing_directly()) {
      continue;
    }
    // A record that is present but holds an empty path does refuse the call, unlike an absent
    // record, which is skipped above and later reported not cleaned.
    if (grpc::Status refused =
            CheckClientPath(item.reclaim_with_removing_directly().path_to_remove());
        !refused.ok()) {
      return refused;
    }
  }
  return grpc::Status::OK;
}

}  // namespace

// The message key applies to plain messages such as the Warn in CleanXcode, which prints
// "service/clean=...". The Log calls name their own "msg" key instead.
CleanGrpcServer::CleanGrpcServer(biz::CleanService* clean, const common::Logger& logger)
    : clean_(clean), log_(logger.WithMessageKey("service/clean")) {}

grpc::Status CleanGrpcServer::CleanDependency(grpc::ServerContext* call,
                                              const v1::CleanDependencyRequest* request,
                                              v1::CleanDependencyResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::CleanDependencyResponse* resp) {
                 std::vector<biz::CleanDependencyProject> projects;
                 projects.reserve(request->projects_size());
                 for (const v1::CleanDependencyRequest::Project& p : request->projects()) {
                   // The two iterators copy the project's whole path list, so the business layer
                   // works on its own data and not on protobuf containers.
                   projects.push_back({.name = p.name(),
                                       .path = p.path(),
                                       .reclaimable_item_paths = {p.reclaimable_item_paths().begin(),
                                                                  p.reclaimable_item_paths().end()}});
                 }
                 const biz::CleanDependencyResult result =
                     clean_->CleanDependencyProjects(ctx, projects);
                 // Set whatever the result was: a path that could not be deleted shows just as
                 // bytes lacking from the total. Files of 10 and 20 bytes plus a missing folder
                 // give completed true and 30.
                 resp->set_completed(true);
                 resp->set_message("");
                 resp->set_total_reclaimed_bytes(result.total_size);
                 return absl::OkStatus();
               },
               CheckPaths(*request));
}

grpc::Status CleanGrpcServer::CleanXcode(grpc::ServerContext* call,
                                         const v1::CleanXcodeRequest* request,
                                         v1::CleanXcodeResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::CleanXcodeResponse* resp) {
                 std::vector<biz::XcodeReclaimableItem> items;
                 items.reserve(request->items_to_clean_size());
                 for (const v1::ReclaimableItem& item : request->items_to_clean()) {
                   items.push_back({.path = item.path(),
                                    .name = item.name(),
                                    .size_in_bytes = item.reclaimable_bytes()});
                 }
                 // Reports come in the order the deletions finished, so the response is built from
                 // the item inside the report. Pairing reports with request items by index would
                 // mix them up.
                 for (const biz::XcodeReclaimableItemCleanReport& report :
                      clean_->CleanXcodeReclaimableItem(ctx, items)) {
                   // A failure is logged and the loop goes on, so the failed item still gets its
                   // report below, with cleaned false.
                   if (!report.success) {
                     log_.Warn(absl::StrCat("clean xcode not succeed: ", ReportText(report)));
                   }
                   v1::ReclaimableItemCleanReport* pb = resp->add_reports();
                   pb->mutable_item()->set_name(report.item.name);
                   pb->mutable_item()->set_path(report.item.path);
                   pb->mutable_item()->set_reclaimable_bytes(report.item.size_in_bytes);
                   pb->set_cleaned(report.success);
                 }
                 return absl::OkStatus();
               },
               CheckPaths(*request));
}

grpc::Status CleanGrpcServer::CleanSDK(grpc::ServerContext* call,
                                       const v1::CleanSDKRequest* request,
                                       v1::CleanSDKResponse* response) {
  return Unary(call, request, response,
               [&](const common::ContextPtr& ctx, v1::CleanSDKResponse* resp) {
                 for (const SDKItem& item : request->items_to_clean()) {
                   // Written before the work starts, so the log names the item even when its
                   // removal fails or takes long.
                   log_.Log(LogLevel::kDebug, {"msg", "clean old version runtime", "item",
                                               item.ShortDebugString()});
                   const bool cleaned = CleanSDKItem(item);
                   // The request item is copied back whole, detail record included, so the client
                   // can match a report to what it asked for.
                   v1::CleanSDKResponse::SDKVersionManagersReclaimableItemReport* report =
                       resp->add_reports();
                   *report->mutable_item() = item;
                   report->set_cleaned(cleaned);
                 }
                 return absl::OkStatus();
               },
               CheckPaths(*request));
}

// Chooses first by reclaim type and then, for version managers, by manager. Every branch returns,
// so no case falls through into another kind of removal. Errors are logged here because the bool
// result cannot carry them to CleanSDK.
bool CleanGrpcServer::CleanSDKItem(const SDKItem& item) const {
  switch (item.reclaim_type()) {
    case SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY: {
      // A missing detail record names no path; the empty path is refused as relative (a
      // record that is present was checked before any work).
      const std::string& path = item.reclaim_with_removing_directly().path_to_remove();
      // For a missing record the path is "", RemovePath returns an error, and the item counts as
      // not cleaned. `path` refers into `item`, which outlives the call.
      if (absl::Status s = clean_->RemovePath(path); !s.ok()) {
        log_.Log(LogLevel::kWarn, {"msg", "failed to remove path", "path", path, "error", s});
        return false;
      }
      return true;
    }
    case SDKItem::RECLAIM_TYPE_VM_INTEGRATION: {
      // A missing detail record reads as an unspecified manager.
      const SDKItem::ReclaimWithSDKVMIntegration& vm = item.reclaim_with_sdk_vm_integration();
      switch (vm.sdk_vm_integration()) {
        case SDKItem::SDK_VM_INTEGRATION_RUSTUP:
          // The managers are called directly with the SDK identifier and do not go through clean_.
          // No path from the request is involved, which is why CheckPaths skips these items.
          if (absl::Status s = sdkvm::CleanRustupToolchain(log_, vm.sdk_identifier());
              !s.ok()) {
            log_.Log(LogLevel::kWarn, {"msg", "failed to clean rustup", "item",
                                       item.ShortDebugString(), "error", s});
            return false;
          }
          return true;
        case SDKItem::SDK_VM_INTEGRATION_NVM:
          if (absl::Status s = sdkvm::CleanNVMNodeJS(log_, vm.sdk_identifier()); !s.ok()) {
            log_.Log(LogLevel::kWarn, {"msg", "failed to clean nvm", "item",
                                       item.ShortDebugString(), "error", s});
            return false;
          }
          return true;
        // Takes the unspecified value and any manager without a case above. Nothing is removed on
        // a guess; a new manager needs its own case here to work.
        default:
          log_.Log(LogLevel::kWarn,
                   {"msg", "unknown sdk vm integration", "item", item.ShortDebugString()});
          return false;
      }
    }
    // The same rule for the reclaim type: an unspecified or unhandled one removes nothing and
    // yields false, while the remaining items of the request still run.
    default:
      log_.Log(LogLevel::kWarn, {"msg", "unknown reclaim type", "item", item.ShortDebugString()});
      return false;
  }
}

}  // namespace orvald::service
