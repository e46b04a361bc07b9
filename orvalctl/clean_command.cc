// orvalctl clean: delete the reclaimable folders of projects from the last scan report.

#include <set>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "fmt/core.h"
#include "orvald/internal/du/tree_size.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "orvalctl/commands.h"
#include "orvalctl/connection.h"
#include "orvalctl/deletion.h"
#include "orvalctl/format/table.h"
#include "orvalctl/format/text.h"
#include "orvalctl/scan_record.h"

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Align;
using format::Bytes;
using Project = v1::FetchScanReportResponse::Project;

// Deleting large trees takes as long as it takes; the daemon reports when it is done.
constexpr absl::Duration kCleanTimeout = absl::Hours(24);

// What a clean reclaimed. The daemon measures every folder just before deleting it, so its
// total is the folders as they were then, not as the report listed them (they grow between a
// scan and a clean). It counts a folder that stayed as well: what is left of those, measured
// now, is what was not reclaimed.
Verdict Reclaimed(Verdict verdict, uint64_t measured) {
  verdict.not_reclaimed = 0;
  for (Chosen& left : verdict.left) {
    left.bytes = orvald::du::TreeSize(left.path, orvald::du::SizePolicy::kSkipUnreadable)
                     .value_or(0);
    verdict.not_reclaimed += left.bytes;
  }
  verdict.reclaimed = measured > verdict.not_reclaimed ? measured - verdict.not_reclaimed : 0;
  return verdict;
}

bool OlderThan(const Project& p, int64_t days, absl::Time now) {
  const std::optional<absl::Time> t = ParseTimestamp(p.last_update_timestamp());
  return t && now - *t >= absl::Hours(24 * days);
}

}  // namespace

int RunClean(Session& session, const CleanArgs& args) {
  auto scan = v1::Scan::NewStub(session.channel);
  v1::FetchScanReportResponse report;
  if (grpc::Status s = scan->FetchScanReport(CallContext().get(), {}, &report); !s.ok()) {
    return Fail(CallError("FetchScanReport", s));
  }
  if (!report.report_ready()) {
    return Fail("the daemon has no scan report now (none yet, or a scan is running): run "
                "\"orvalctl scan\" first");
  }

  // Which scan the report is of. Only the user's own last scan is known; a report another
  // client's scan left may cover any folder, so its projects are taken only by name.
  const absl::Time now = absl::Now();
  const std::optional<ScanRecord> record = LoadScanRecord(session.addr);
  const bool ours = record && record->fingerprint == ReportFingerprint(report.report());
  const std::string provenance =
      ours ? absl::StrCat("From the scan of ", Tilde(record->root), ", ",
                          format::Ago(now - record->finished), ".")
           : "From a scan another client ran: its folder and age are unknown.";
  fmt::print(session.json ? stderr : stdout, "{}\n", provenance);
  if (!ours && args.projects.empty()) {
    return Fail(absl::FailedPreconditionError(absl::StrCat(
        "the daemon's report is not of your last \"orvalctl scan\"",
        record ? absl::StrCat(" (of ", Tilde(record->root), ")") : "",
        ": run \"orvalctl scan\" again, or name the projects to clean")));
  }

  // The projects chosen: those named (each must be in the report), or every suggested one;
  // --older-than keeps those whose last commit is at least that many days old.
  std::vector<const Project*> chosen;
  if (!args.projects.empty()) {
    std::set<std::string> seen;
    for (const std::string& name : args.projects) {
      const std::string path = AbsolutePath(name);
      if (!seen.insert(path).second) continue;
      const Project* found = nullptr;
      for (const Project& p : report.report().projects()) {
        if (p.path() == path) found = &p;
      }
      if (found == nullptr) return Fail(absl::StrCat("not in the last scan report: ", path));
      chosen.push_back(found);
    }
  } else {
    for (const Project& p : report.report().projects()) {
      if (p.suggested_reclaim()) chosen.push_back(&p);
    }
  }
  if (args.older_than_days.has_value()) {
    std::erase_if(chosen,
                  [&](const Project* p) { return !OlderThan(*p, *args.older_than_days, now); });
  }

  // The plan shows every path whole, however wide: it is what the user says yes to.
  v1::CleanDependencyRequest request;
  format::Table plan({{"FOLDER"}, {"SIZE", Align::kRight}});
  std::vector<Chosen> folders;
  uint64_t total = 0;
  for (const Project* p : chosen) {
    if (p->reclaimable_items().empty()) continue;
    v1::CleanDependencyRequest::Project* out = request.add_projects();
    out->set_name(p->name());
    out->set_path(p->path());
    for (const auto& item : p->reclaimable_items()) {
      out->add_reclaimable_item_paths(item.path());
      plan.AddRow({Tilde(item.path()), Bytes(item.reclaimable_bytes())});
      folders.push_back({Tilde(item.path()), "", item.path(), item.reclaimable_bytes()});
      total += item.reclaimable_bytes();
    }
  }
  if (folders.empty()) {
    if (session.json) fmt::print("{}\n", ToJson(request));
    fmt::print(stderr, "Nothing to clean.\n");
    return kExitOk;
  }
  const size_t n = folders.size();
  plan.SetFooter({absl::StrCat("total: ", n, n == 1 ? " folder" : " folders"), Bytes(total)});
  // The plan is for the person; with --json, standard output is kept for the answer.
  fmt::print(session.json ? stderr : stdout, "{}",
             plan.Render(kNoWidthLimit, session.term.color && !session.json));
  std::fflush(stdout);
  if (args.dry_run) {
    if (session.json) fmt::print("{}\n", ToJson(request));
    fmt::print(stderr, "Dry run: nothing was deleted.\n");
    return kExitOk;
  }
  if (!args.yes && !Confirm(absl::StrCat("Delete ", n, n == 1 ? " folder (" : " folders (",
                                         Bytes(total), ")?"))) {
    fmt::print(stderr, "Nothing was deleted.\n");
    return kExitFailed;
  }

  auto clean = v1::Clean::NewStub(session.channel);
  v1::CleanDependencyResponse response;
  if (grpc::Status s = clean->CleanDependency(CallContext(kCleanTimeout).get(), request, &response);
      !s.ok()) {
    return Fail(CallError("CleanDependency", s));
  }
  // The daemon counts a folder's bytes before deleting it and answers the same either way:
  // only the disk says what went.
  return ReportVerdict(session, Reclaimed(Judge(folders), response.total_reclaimed_bytes()),
                       "folder", ToJsonValue(response));
}

}  // namespace orvalctl
