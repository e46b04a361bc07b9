// orvalctl xcode and orvalctl sdk: what Xcode and the SDK version managers keep, and cleaning
// the named items.

#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "fmt/core.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "orvalctl/commands.h"
#include "orvalctl/connection.h"
#include "orvalctl/format/table.h"
#include "orvalctl/format/text.h"

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Align;
using format::Bytes;

// Both lookups measure folders; deleting and uninstalling can take minutes.
constexpr absl::Duration kScanTimeout = absl::Minutes(10);
constexpr absl::Duration kCleanTimeout = absl::Hours(24);

uint64_t Size(int64_t bytes) { return bytes < 0 ? 0 : static_cast<uint64_t>(bytes); }

// One listed item, whatever its kind.
struct Row {
  std::string kind;
  std::string name;
  int64_t bytes = 0;
  int index = 0;  // into the lookup's own list
};

std::string ListTable(const std::vector<Row>& rows, const Terminal& term, const char* kind_title) {
  format::Table table({{kind_title}, {"NAME", Align::kLeft, true}, {"SIZE", Align::kRight}});
  uint64_t total = 0;
  for (const Row& r : rows) {
    table.AddRow({r.kind, r.name, Bytes(Size(r.bytes))});
    total += Size(r.bytes);
  }
  table.SetFooter({"total", absl::StrCat(rows.size(), rows.size() == 1 ? " item" : " items"),
                   Bytes(total)});
  return table.Render(term.width, term.color);
}

// The rows named in `names`, each name matching every row of that name; an unknown name is
// an error.
absl::StatusOr<std::vector<Row>> Pick(const std::vector<Row>& rows,
                                      const std::vector<std::string>& names, const char* what) {
  std::vector<Row> picked;
  std::set<int> taken;
  for (const std::string& name : names) {
    bool found = false;
    for (const Row& r : rows) {
      if (r.name != name) continue;
      found = true;
      if (taken.insert(r.index).second) picked.push_back(r);
    }
    if (!found) return absl::NotFoundError(absl::StrCat("no ", what, " named \"", name, "\""));
  }
  return picked;
}

// Shows what will go and asks, unless `yes`; true to go on.
bool Approve(Session& session, const std::vector<Row>& picked, bool yes, const char* kind_title) {
  fmt::print(session.json ? stderr : stdout, "{}",
             ListTable(picked, session.term, kind_title));
  if (yes) return true;
  uint64_t total = 0;
  for (const Row& r : picked) total += Size(r.bytes);
  if (Confirm(absl::StrCat("Delete ", picked.size(), picked.size() == 1 ? " item (" : " items (",
                           Bytes(total), ")?"))) {
    return true;
  }
  fmt::print(stderr, "Nothing was deleted.\n");
  return false;
}

// What became of one item the daemon was asked to clean.
struct Outcome {
  std::string name;
  int64_t bytes = 0;
  bool cleaned = false;
};

// Prints each outcome and the bytes reclaimed (unless the answer went out as JSON); fails
// when an item stayed.
int Finish(const Session& session, const std::vector<Outcome>& outcomes) {
  int failed = 0;
  uint64_t reclaimed = 0;
  for (const Outcome& o : outcomes) {
    if (o.cleaned) reclaimed += Size(o.bytes);
    failed += o.cleaned ? 0 : 1;
    if (!session.json) fmt::print("{}{}\n", o.cleaned ? "deleted  " : "FAILED   ", o.name);
  }
  if (!session.json) fmt::print("Reclaimed {}.\n", Bytes(reclaimed));
  if (failed > 0) {
    return Fail(absl::StrCat(failed, " of ", outcomes.size(), " items could not be deleted"));
  }
  return kExitOk;
}

}  // namespace

int RunXcode(Session& session, const std::vector<std::string>& clean, bool yes) {
  auto scan = v1::Scan::NewStub(session.channel);
  v1::ScanXcodeResponse found;
  if (grpc::Status s = scan->ScanXcode(CallContext(kScanTimeout).get(), {}, &found); !s.ok()) {
    return Fail(CallError("ScanXcode", s));
  }
  std::vector<const v1::ReclaimableItem*> items;
  std::vector<Row> rows;
  auto add = [&](const char* kind, const auto& list) {
    for (const v1::ReclaimableItem& item : list) {
      rows.push_back({kind, item.name(), item.reclaimable_bytes(), static_cast<int>(items.size())});
      items.push_back(&item);
    }
  };
  add("device support", found.device_supports());
  add("simulator", found.simulators());
  add("derived data", found.derived_data());
  add("archive", found.archives());
  add("cache", found.xcode_caches());

  if (clean.empty()) {
    if (session.json) {
      fmt::print("{}\n", ToJson(found));
    } else if (rows.empty()) {
      fmt::print("No Xcode data found.\n");
    } else {
      fmt::print("{}", ListTable(rows, session.term, "KIND"));
    }
    return kExitOk;
  }
  absl::StatusOr<std::vector<Row>> picked = Pick(rows, clean, "Xcode item");
  if (!picked.ok()) return Fail(picked.status());
  if (!Approve(session, *picked, yes, "KIND")) return kExitFailed;

  v1::CleanXcodeRequest request;
  for (const Row& r : *picked) *request.add_items_to_clean() = *items[r.index];
  v1::CleanXcodeResponse response;
  auto stub = v1::Clean::NewStub(session.channel);
  if (grpc::Status s = stub->CleanXcode(CallContext(kCleanTimeout).get(), request, &response);
      !s.ok()) {
    return Fail(CallError("CleanXcode", s));
  }
  if (session.json) fmt::print("{}\n", ToJson(response));
  // An item the daemon did not get to has no report: it was not deleted.
  std::vector<Outcome> outcomes;
  for (const v1::ReclaimableItem& item : request.items_to_clean()) {
    Outcome o{item.name(), item.reclaimable_bytes()};
    for (const auto& report : response.reports()) {
      if (report.item().path() == item.path()) o.cleaned = report.cleaned();
    }
    outcomes.push_back(std::move(o));
  }
  return Finish(session, outcomes);
}

int RunSdk(Session& session, const std::vector<std::string>& clean, bool yes) {
  auto scan = v1::Scan::NewStub(session.channel);
  v1::ScanSDKVersionManagersReclaimableItemsResponse found;
  if (grpc::Status s = scan->ScanSDKVersionManagersReclaimableItems(
          CallContext(kScanTimeout).get(), {}, &found);
      !s.ok()) {
    return Fail(CallError("ScanSDKVersionManagersReclaimableItems", s));
  }
  std::vector<Row> rows;
  for (int i = 0; i < found.sdk_version_managers_reclaimable_items_size(); ++i) {
    const auto& item = found.sdk_version_managers_reclaimable_items(i);
    rows.push_back({item.category(), item.name(), item.reclaimable_bytes(), i});
  }

  if (clean.empty()) {
    if (session.json) {
      fmt::print("{}\n", ToJson(found));
    } else if (rows.empty()) {
      fmt::print("No SDK versions to reclaim.\n");
    } else {
      fmt::print("{}", ListTable(rows, session.term, "CATEGORY"));
    }
    return kExitOk;
  }
  absl::StatusOr<std::vector<Row>> picked = Pick(rows, clean, "SDK version");
  if (!picked.ok()) return Fail(picked.status());
  if (!Approve(session, *picked, yes, "CATEGORY")) return kExitFailed;

  v1::CleanSDKRequest request;
  for (const Row& r : *picked) {
    *request.add_items_to_clean() = found.sdk_version_managers_reclaimable_items(r.index);
  }
  v1::CleanSDKResponse response;
  auto stub = v1::Clean::NewStub(session.channel);
  if (grpc::Status s = stub->CleanSDK(CallContext(kCleanTimeout).get(), request, &response);
      !s.ok()) {
    return Fail(CallError("CleanSDK", s));
  }
  if (session.json) fmt::print("{}\n", ToJson(response));
  // One report per requested item, in request order.
  std::vector<Outcome> outcomes;
  for (int i = 0; i < request.items_to_clean_size(); ++i) {
    const auto& item = request.items_to_clean(i);
    outcomes.push_back({item.name(), item.reclaimable_bytes(),
                        i < response.reports_size() && response.reports(i).cleaned()});
  }
  return Finish(session, outcomes);
}

}  // namespace orvalctl
