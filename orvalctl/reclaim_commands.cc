// orvalctl xcode and orvalctl sdk: what Xcode and the SDK version managers keep, and cleaning
// the items the user singles out.

#include <algorithm>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/still_there.h"
#include "fmt/core.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "orvalctl/commands.h"
#include "orvalctl/connection.h"
#include "orvalctl/deletion.h"
#include "orvalctl/format/table.h"
#include "orvalctl/format/text.h"
#include "orvalctl/pick.h"

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Align;
using format::Bytes;
using SdkItem = v1::SDKVersionManagersReclaimableItem;

// Both lookups measure folders; deleting and uninstalling can take minutes.
constexpr absl::Duration kScanTimeout = absl::Minutes(10);
constexpr absl::Duration kCleanTimeout = absl::Hours(24);

uint64_t Size(int64_t bytes) { return bytes < 0 ? 0 : static_cast<uint64_t>(bytes); }

// One listed item, whatever its kind.
struct Row {
  std::string kind;
  Pickable pick;  // its ID, path and name
  int64_t bytes = 0;
};

std::vector<Pickable> Pickables(const std::vector<Row>& rows) {
  std::vector<Pickable> out;
  for (const Row& r : rows) out.push_back(r.pick);
  return out;
}

// The listing: kind, name, what tells the item apart, size. Only the name gives up columns
// on a narrow terminal: the ID is what the user types to pick the item. With `numbered`, each
// row starts with its number, for picking by number.
std::string ListTable(const std::vector<Row>& rows, const Terminal& term, const char* kind_title,
                      bool numbered = false) {
  std::vector<format::Column> columns = {
      {kind_title}, {"NAME", Align::kLeft, true}, {"ID"}, {"SIZE", Align::kRight}};
  if (numbered) columns.insert(columns.begin(), {"#", Align::kRight});
  format::Table table(std::move(columns));
  uint64_t total = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    std::vector<std::string> cells = {r.kind, r.pick.name, r.pick.id, Bytes(Size(r.bytes))};
    if (numbered) cells.insert(cells.begin(), absl::StrCat(i + 1));
    table.AddRow(std::move(cells));
    total += Size(r.bytes);
  }
  std::vector<std::string> footer = {
      "total", absl::StrCat(rows.size(), rows.size() == 1 ? " item" : " items"), "",
      Bytes(total)};
  if (numbered) footer.insert(footer.begin(), "");
  table.SetFooter(std::move(footer));
  return table.Render(term.width, term.color);
}

// The rows the user chose: those `args.clean` names, or, when --clean came without names on a
// terminal, those picked by number from a numbered listing. An error has been reported when
// the result is an exit status.
std::variant<std::vector<int>, int> Choose(Session& session, const std::vector<Row>& rows,
                                           const ReclaimArgs& args, const std::string& what,
                                           const char* kind_title) {
  if (!args.clean.empty()) {
    absl::StatusOr<std::vector<int>> picked = Pick(Pickables(rows), args.clean, what);
    if (picked.ok()) return *std::move(picked);
    const int status = Fail(picked.status());
    // A name that fits several items is the user's to make precise, like any usage error.
    return picked.status().code() == absl::StatusCode::kInvalidArgument ? kExitUsage : status;
  }
  // REQUIRES here: a terminal, and no --json (the command line was checked).
  if (rows.empty()) {
    fmt::print("Nothing to clean.\n");
    return kExitOk;
  }
  fmt::print("{}", ListTable(rows, session.term, kind_title, /*numbered=*/true));
  std::fflush(stdout);
  fmt::print(stderr, "Items to delete (for example 1,3-5; nothing for none): ");
  std::fflush(stderr);
  std::string line;
  if (!std::getline(std::cin, line) || line.find_first_not_of(" \t") == std::string::npos) {
    fmt::print(stderr, "Nothing was deleted.\n");
    return kExitFailed;
  }
  absl::StatusOr<std::vector<int>> numbers = ParseSelection(line, static_cast<int>(rows.size()));
  if (!numbers.ok()) {
    Fail(numbers.status());
    return kExitUsage;
  }
  std::vector<int> chosen;
  for (int n : *numbers) chosen.push_back(n - 1);
  return chosen;
}

// Shows what will go, whole, and asks, unless `yes`; true to go on.
bool Approve(Session& session, const std::vector<Row>& picked, bool yes, const char* kind_title) {
  Terminal whole = session.term;
  whole.width = kNoWidthLimit;
  whole.color = whole.color && !session.json;
  fmt::print(session.json ? stderr : stdout, "{}", ListTable(picked, whole, kind_title));
  std::fflush(stdout);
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

Chosen ChosenOf(const Row& r) {
  return {absl::StrCat(r.pick.name, " (", r.pick.id, ")"), r.pick.id, r.pick.path,
          Size(r.bytes)};
}

// A simulator's identifier is the name of its device folder.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What tells an SDK version apart: its manager and version, or the folder that would go.
std::string SdkId(const SdkItem& item) {
  if (item.reclaim_type() == SdkItem::RECLAIM_TYPE_VM_INTEGRATION) {
    const auto& vm = item.reclaim_with_sdk_vm_integration();
    switch (vm.sdk_vm_integration()) {
      case SdkItem::SDK_VM_INTEGRATION_RUSTUP: return absl::StrCat("rustup:", vm.sdk_identifier());
      case SdkItem::SDK_VM_INTEGRATION_NVM: return absl::StrCat("nvm:", vm.sdk_identifier());
      default: return absl::StrCat("unknown:", vm.sdk_identifier());
    }
  }
  return Tilde(item.reclaim_with_removing_directly().path_to_remove());
}

absl::StatusOr<v1::ScanSDKVersionManagersReclaimableItemsResponse> ScanSdk(
    v1::Scan::Stub& stub) {
  v1::ScanSDKVersionManagersReclaimableItemsResponse found;
  if (grpc::Status s = stub.ScanSDKVersionManagersReclaimableItems(
          CallContext(kScanTimeout).get(), {}, &found);
      !s.ok()) {
    return CallError("ScanSDKVersionManagersReclaimableItems", s);
  }
  return found;
}

std::vector<Row> SdkRows(const v1::ScanSDKVersionManagersReclaimableItemsResponse& found) {
  std::vector<Row> rows;
  for (const SdkItem& item : found.sdk_version_managers_reclaimable_items()) {
    const std::string path = item.reclaim_type() == SdkItem::RECLAIM_TYPE_REMOVE_DIRECTLY
                                 ? item.reclaim_with_removing_directly().path_to_remove()
                                 : "";
    rows.push_back({item.category(), {SdkId(item), path, item.name()}, item.reclaimable_bytes()});
  }
  return rows;
}

}  // namespace

int RunXcode(Session& session, const ReclaimArgs& args) {
  auto scan = v1::Scan::NewStub(session.channel);
  v1::ScanXcodeResponse found;
  if (grpc::Status s = scan->ScanXcode(CallContext(kScanTimeout).get(), {}, &found); !s.ok()) {
    return Fail(CallError("ScanXcode", s));
  }
  std::vector<const v1::ReclaimableItem*> items;
  std::vector<Row> rows;
  auto add = [&](const char* kind, const auto& list, bool by_identifier) {
    for (const v1::ReclaimableItem& item : list) {
      const std::string id = by_identifier ? BaseName(item.path()) : Tilde(item.path());
      rows.push_back({kind, {id, item.path(), item.name()}, item.reclaimable_bytes()});
      items.push_back(&item);
    }
  };
  add("device support", found.device_supports(), false);
  add("simulator", found.simulators(), true);
  add("derived data", found.derived_data(), false);
  add("archive", found.archives(), false);
  add("cache", found.xcode_caches(), false);

  if (!args.clean_given) {
    if (session.json) {
      fmt::print("{}\n", ToJson(found));
    } else if (rows.empty()) {
      fmt::print("No Xcode data found.\n");
    } else {
      fmt::print("{}", ListTable(rows, session.term, "KIND"));
    }
    return kExitOk;
  }
  auto chosen = Choose(session, rows, args, "Xcode item", "KIND");
  if (const int* status = std::get_if<int>(&chosen)) return *status;
  std::vector<Row> picked;
  v1::CleanXcodeRequest request;
  for (int i : std::get<std::vector<int>>(chosen)) {
    picked.push_back(rows[i]);
    *request.add_items_to_clean() = *items[i];
  }
  if (!Approve(session, picked, args.yes, "KIND")) return kExitFailed;

  v1::CleanXcodeResponse response;
  auto stub = v1::Clean::NewStub(session.channel);
  if (grpc::Status s = stub->CleanXcode(CallContext(kCleanTimeout).get(), request, &response);
      !s.ok()) {
    return Fail(CallError("CleanXcode", s));
  }
  std::vector<Chosen> done;
  for (const Row& r : picked) done.push_back(ChosenOf(r));
  return ReportVerdict(session, Judge(done), "item", ToJsonValue(response));
}

int RunSdk(Session& session, const ReclaimArgs& args) {
  auto scan = v1::Scan::NewStub(session.channel);
  absl::StatusOr<v1::ScanSDKVersionManagersReclaimableItemsResponse> found = ScanSdk(*scan);
  if (!found.ok()) return Fail(found.status());
  const std::vector<Row> rows = SdkRows(*found);

  if (!args.clean_given) {
    if (session.json) {
      fmt::print("{}\n", ToJson(*found));
    } else if (rows.empty()) {
      fmt::print("No SDK versions to reclaim.\n");
    } else {
      fmt::print("{}", ListTable(rows, session.term, "CATEGORY"));
    }
    return kExitOk;
  }
  auto chosen = Choose(session, rows, args, "SDK version", "CATEGORY");
  if (const int* status = std::get_if<int>(&chosen)) return *status;
  std::vector<Row> picked;
  v1::CleanSDKRequest request;
  for (int i : std::get<std::vector<int>>(chosen)) {
    picked.push_back(rows[i]);
    *request.add_items_to_clean() = found->sdk_version_managers_reclaimable_items(i);
  }
  if (!Approve(session, picked, args.yes, "CATEGORY")) return kExitFailed;

  v1::CleanSDKResponse response;
  auto stub = v1::Clean::NewStub(session.channel);
  if (grpc::Status s = stub->CleanSDK(CallContext(kCleanTimeout).get(), request, &response);
      !s.ok()) {
    return Fail(CallError("CleanSDK", s));
  }
  // A folder of its own is looked at; a version its manager uninstalls is gone when the
  // manager no longer lists it. When the second look fails, nothing is taken as deleted.
  const absl::StatusOr<v1::ScanSDKVersionManagersReclaimableItemsResponse> after =
      ScanSdk(*scan);
  std::vector<std::string> still_listed;
  if (after.ok()) {
    for (const Row& r : SdkRows(*after)) still_listed.push_back(r.pick.id);
  }
  std::vector<Chosen> done;
  for (const Row& r : picked) done.push_back(ChosenOf(r));
  const Verdict verdict = Judge(done, [&](const Chosen& c) {
    if (!c.path.empty()) return common::StillThere(c.path);
    return !after.ok() ||
           std::find(still_listed.begin(), still_listed.end(), c.id) != still_listed.end();
  });
  return ReportVerdict(session, verdict, "item", ToJsonValue(response));
}

}  // namespace orvalctl
