// orvald-probe: runs one of the daemon's building blocks in process, for developers and
// benchmarks. Not shipped.
//
//   orvald-probe du PATH            total bytes of a tree (regular files, hard links once)
//   orvald-probe loc [--json] PATH  source line counts per language
//   orvald-probe repos ROOT         the git repositories discovery finds, one a line
//   orvald-probe analyze PATH       the project analyzer's answers for one folder, as JSON
//   orvald-probe dirsize PATH       the analyzer's sequential folder size (links not followed)
//   orvald-probe scan [--every-kind] PATH
//                                   one project scan to its end: the report as JSON, progress
//                                   on standard error
//   orvald-probe xcode              the Xcode data under $HOME/Library/Developer, as JSON
//   orvald-probe sdk                the rustup toolchains and nvm Node.js versions, as JSON
//   orvald-probe call-clean-dependency ADDR PATH...
//                                   asks the daemon at ADDR to delete the paths (one project)
//                                   and prints the bytes it reclaimed
//   orvald-probe call-scan-xcode ADDR
//                                   asks the daemon at ADDR for its Xcode items and prints
//                                   how many it found and their bytes
//   orvald-probe call-scan ADDR PATH
//                                   one project scan of PATH on the daemon at ADDR: StartScan,
//                                   its status stream to the end, FetchScanReport; prints the
//                                   projects, the reclaimable bytes and the status events
//
// xcode and sdk log to standard error. The call-* commands wait up to 10 minutes.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "absl/strings/str_format.h"
#include "grpcpp/grpcpp.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "common/home.h"
#include "common/logger.h"
#include "orvald/internal/du/parallel_du.h"
#include "common/rfc3339.h"
#include "orvald/internal/git/discovery.h"
#include "orvald/internal/scanner/analyzer.h"
#include "orvald/internal/scanner/parallel_scanner.h"
#include "orvald/internal/linecount/summary.h"
#include "orvald/internal/scan/sdk_scan_service.h"
#include "orvald/internal/scan/xcode_scan_service.h"

namespace {

// The JSON of `out`, `indent` spaces deep (-1: one line). Names from the disk need not be
// UTF-8: their bad bytes print as U+FFFD rather than end the probe.
std::string Dump(const nlohmann::json& out, int indent = 2) {
  return out.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

constexpr char kUsage[] =
    "usage: orvald-probe du PATH\n"
    "       orvald-probe loc [--json] PATH\n"
    "       orvald-probe repos ROOT\n"
    "       orvald-probe analyze PATH\n"
    "       orvald-probe dirsize PATH\n"
    "       orvald-probe scan [--every-kind] PATH\n"
    "       orvald-probe xcode\n"
    "       orvald-probe sdk\n"
    "       orvald-probe call-clean-dependency ADDR PATH...\n"
    "       orvald-probe call-scan-xcode ADDR\n"
    "       orvald-probe call-scan ADDR PATH\n";

// Log lines go to standard error, leaving standard output to the answer.
common::Logger StderrLogger() {
  return common::Logger::Base(common::Logger::FileWriter(stderr), {"orvald-probe", "", ""});
}

// Returns 2 so that a caller can tell a malformed command line from a command that ran and failed,
// which returns 1.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Prints the bare byte count on standard output. On failure only the status message is written, to
// standard error, so a script reading the output gets a number or nothing.
int Du(const std::string& path) {
  absl::StatusOr<uint64_t> total = orvald::du::ParallelDu(path);
  if (!total.ok()) {
    std::fprintf(stderr, "%s\n", std::string(total.status().message()).c_str());
    return 1;
  }
  // uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes
  // the argument match %llu on all of them.
  std::printf("%llu\n", static_cast<unsigned long long>(*total));
  return 0;
}

int Loc(const std::string& path, bool json) {
  auto summary = orvald::linecount::GetLanguageSummary(path, common::Logger::Default());
  if (!summary.ok()) {
    std::fprintf(stderr, "%s\n", std::string(summary.status().message()).c_str());
    return 1;
  }
  std::vector<orvald::linecount::LanguageSummaryEntry> entries = *std::move(summary);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : entries) {
      out.push_back({{"name", e.name},
                     {"files", e.files},
                     {"lines", e.lines},
                     {"code", e.code},
                     {"comment", e.comment},
                     {"blank", e.blank},
                     {"complexity", e.complexity},
                     {"bytes", e.bytes}});
    }
    std::printf("%s\n", Dump(out, -1).c_str());
    return 0;
  }
  std::string table = absl::StrFormat("%-24s %8s %10s %10s %10s %10s %10s %12s\n", "Language",
                                      "Files", "Lines", "Code", "Comment", "Blank",
                                      "Complexity", "Bytes");
  for (const auto& e : entries) {
    absl::StrAppendFormat(&table, "%-24s %8d %10d %10d %10d %10d %10d %12d\n", e.name, e.files,
                          e.lines, e.code, e.comment, e.blank, e.complexity, e.bytes);
  }
  std::fputs(table.c_str(), stdout);
  return 0;
}

int Repos(const std::string& root) {
  common::HomeAtStart();
  absl::StatusOr<orvald::git::RepoList> repos = orvald::git::DiscoveryGitRepositories(root);
  if (!repos.ok()) {
    std::fprintf(stderr, "%s\n", std::string(repos.status().message()).c_str());
    return 1;
  }
  // The first star unwraps the StatusOr, the second reaches the list behind the RepoList handle.
  // An empty list prints nothing and still counts as success.
  for (const std::string& repo : **repos) std::printf("%s\n", repo.c_str());
  return 0;
}

// An answer, or {"error": text}.
template <typename T, typename F>
nlohmann::json Answer(const absl::StatusOr<T>& result, F to_json) {
  // A braced pair that begins with a string becomes an object member in nlohmann::json, so this
  // returns an object and not an array. to_json runs only on a result that is ok, which is what
  // makes the dereference below valid.
  if (!result.ok()) return {{"error", std::string(result.status().message())}};
  return to_json(*result);
}

int Analyze(const std::string& path) {
  auto analyzer = orvald::scanner::NewSingleRepoProjectAnalyzer(path, common::Logger::Default());
  nlohmann::json out;
  out["path"] = path;
  out["is_git_repo"] = Answer(analyzer->IsGitRepo(), [](bool b) { return nlohmann::json(b); });
  out["languages"] = Answer(analyzer->RecognizedProgrammingLanguages(), [](const auto& list) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& l : list) {
      a.push_back({{"language", l.programming_language}, {"files", l.file_count}});
    }
    return a;
  });
  out["reclaimable"] = Answer(analyzer->ReclaimableEntries(), [](const auto& list) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& e : list) a.push_back({{"path", e.path}, {"bytes", e.size_in_bytes}});
    return a;
  });
  out["last_update"] = Answer(analyzer->LastUpdate(), [](const auto& t) {
    return nlohmann::json(common::FormatRfc3339Nano(t.time, t.zone));
  });
  out["suggested_reclaim"] =
      Answer(analyzer->SuggestedReclaim(), [](bool b) { return nlohmann::json(b); });
  std::printf("%s\n", Dump(out).c_str());
  return 0;
}

// Builds the document from the inside out: the items of a project, then the project, then the
// totals around the list. The totals are copied from the report, not summed again here.
nlohmann::json ReportJson(const orvald::scanner::ScanReport& report) {
  nlohmann::json projects = nlohmann::json::array();
  for (const orvald::scanner::ScanReportProject& p : report.projects) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : p.reclaimable_items) {
      items.push_back({{"path", item.path}, {"reclaimable_bytes", item.reclaimable_bytes}});
    }
    // Every project gets the same keys: one without a last update carries an empty string as its
    // timestamp instead of lacking the key.
    projects.push_back(
        {{"name", p.name},
         {"path", p.path},
         {"primary_programming_language", p.primary_programing_language},
         {"recognized_programming_languages", p.recognized_programming_languages},
         {"reclaimable_bytes", p.total_reclaimable_bytes},
         {"reclaimable_items", items},
         {"last_update_timestamp",
          p.last_update ? common::FormatRfc3339Nano(p.last_update->time, p.last_update->zone)
                        : ""},
         {"suggested_reclaim", p.suggested_reclaim}});
  }
  // The duration becomes fractional seconds, so 1500 ms is written as 1.5.
  return {{"total_reclaimable_bytes", report.total_reclaimable_bytes},
          {"time_spent_in_seconds", absl::ToDoubleSeconds(report.time_spent)},
          {"project_count", report.project_count},
          {"projects", projects}};
}

// `every_kind`: the analyzers look for every reclaimable kind, not only the daemon's two.
int Scan(const std::string& path, bool every_kind) {
  // Absolute, so that a relative path such as "." is not taken for a dot folder of the home.
  const std::string root = std::filesystem::absolute(path).lexically_normal().string();
  orvald::scanner::ParallelProjectScanner::Options options;
  if (every_kind) {
    options.kinds.clear();
    for (const auto& kind : orvald::scanner::AllReclaimableKinds()) options.kinds.push_back(&kind);
  }
  orvald::scanner::ParallelProjectScanner scanner(StderrLogger(), std::move(options));
  (void)scanner.StartScan({.path = root});
  auto events = scanner.ScanStatusEventChannel(common::Context::Background());
  orvald::scanner::ScanStatusEvent last;
  while (std::optional<orvald::scanner::ScanStatusEvent> event = (*events)->Receive()) {
    last = *event;
    std::fprintf(stderr, "\r%s: %llu entries, %llu projects, %llu bytes reclaimable",
                 event->status.c_str(), static_cast<unsigned long long>(event->scanned_files),
                 static_cast<unsigned long long>(event->discovered_projects),
                 static_cast<unsigned long long>(event->reclaimable_bytes));
  }
  std::fputc('\n', stderr);
  std::optional<orvald::scanner::ScanReport> report = scanner.FetchScanReport();
  if (!report.has_value()) {
    std::fprintf(stderr, "no report (status %s)\n", last.status.c_str());
    return 1;
  }
  std::printf("%s\n", Dump(ReportJson(*report)).c_str());
  return 0;
}

// Shared by the five lists in Xcode, so they all have the same shape; an empty list becomes [].
nlohmann::json ItemsJson(const std::vector<orvald::xcode::ReclaimableItem>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) {
    out.push_back({{"name", item.name}, {"path", item.path}, {"size_in_bytes", item.size_in_bytes}});
  }
  return out;
}

int Xcode() {
  const orvald::scan::SyncScanResult result =
      orvald::scan::NewXcodeScanService(StderrLogger())->SyncScan();
  const nlohmann::json out = {{"device_support", ItemsJson(result.device_support)},
                              {"simulators", ItemsJson(result.simulators)},
                              {"derived_data", ItemsJson(result.derived_data)},
                              {"archives", ItemsJson(result.archives)},
                              {"cache", ItemsJson(result.cache)}};
  std::printf("%s\n", Dump(out).c_str());
  return 0;
}

int Sdk() {
  nlohmann::json out = nlohmann::json::array();
  for (const orvald::scan::SDKReclaimableItem& item :
       orvald::scan::NewSDKVersionManagerScanService(StderrLogger())
           ->Scan()) {
    nlohmann::json j = {{"name", item.name},
                        {"reclaim_type", item.reclaim_type},
                        {"reclaimable_bytes", item.reclaimable_bytes},
                        {"category", item.category}};
    if (item.vm_integration.has_value()) {
      j["vm_integration"] = {{"sdk_vm_type", item.vm_integration->sdk_vm_type},
                             {"sdk_vm_identifier", item.vm_integration->sdk_vm_identifier}};
    }
    if (item.remove_directory.has_value()) j["remove_directory"] = item.remove_directory->path;
    out.push_back(std::move(j));
  }
  std::printf("%s\n", Dump(out).c_str());
  return 0;
}

// A ClientContext can be neither copied nor moved, hence the pointer, and it serves a single call,
// so every RPC needs a fresh one.
std::unique_ptr<grpc::ClientContext> LongCall() {
  auto ctx = std::make_unique<grpc::ClientContext>();
  // The deadline is a point in time, not a duration per step: the ten minutes start here and
  // include connecting. When they run out, the call returns DEADLINE_EXCEEDED, which Failed prints
  // as code 4.
  ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(10));
  return ctx;
}

// Returns the exit code so that callers can report and leave in one statement. With nothing
// listening at the address, the usual code is 14, UNAVAILABLE.
int Failed(const grpc::Status& status) {
  std::fprintf(stderr, "call failed: %d %s\n", static_cast<int>(status.error_code()),
               status.error_message().c_str());
  return 1;
}

int CallCleanDependency(const std::string& addr, const std::vector<std::string>& paths) {
  // Creating the channel does not wait for a connection, so a wrong address shows up as a failed
  // call further down, not here. The channel speaks plaintext, so the daemon must be listening
  // without TLS.
  auto stub = orvald::v1::Clean::NewStub(
      grpc::CreateChannel(addr, grpc::InsecureChannelCredentials()));
  orvald::v1::CleanDependencyRequest request;
  // The request owns the project; the pointer is only for filling it in. All paths go into this
  // one project.
  auto* project = request.add_projects();
  // Paths are sent exactly as typed, unlike in Scan, which makes its path absolute first.
  for (const std::string& path : paths) project->add_reclaimable_item_paths(path);
  orvald::v1::CleanDependencyResponse response;
  auto ctx = LongCall();
  // The context and the response have to live until the call returns, and the response is read
  // only after the status is ok.
  if (grpc::Status s = stub->CleanDependency(ctx.get(), request, &response); !s.ok()) {
    return Failed(s);
  }
  std::printf("%llu\n", static_cast<unsigned long long>(response.total_reclaimed_bytes()));
  return 0;
}

int CallScanXcode(const std::string& addr) {
  auto stub =
      orvald::v1::Scan::NewStub(grpc::CreateChannel(addr, grpc::InsecureChannelCredentials()));
  orvald::v1::ScanXcodeResponse response;
  auto ctx = LongCall();
  if (grpc::Status s = stub->ScanXcode(ctx.get(), {}, &response); !s.ok()) return Failed(s);
  int64_t items = 0, bytes = 0;
  // The five lists share one element type, so pointers to them fit in one initializer list and
  // nothing is copied. They point into the response, which outlives the loop. Lists of 2, 0, 1, 0
  // and 0 items count as 3. A new category in the response must be added here to be counted.
  for (const auto* list : {&response.device_supports(), &response.simulators(),
                           &response.derived_data(), &response.archives(),
                           &response.xcode_caches()}) {
    for (const orvald::v1::ReclaimableItem& item : *list) {
      ++items;
      bytes += item.reclaimable_bytes();
    }
  }
  std::printf("%lld items, %lld bytes\n", static_cast<long long>(items),
              static_cast<long long>(bytes));
  return 0;
}

// The way a client follows a scan: the stream is opened after StartScan has returned, since
// StartScan sets the status to running before it answers, and a stream opened earlier would
// end at once on the previous scan's status. The scan's end is seen at the next status event,
// so the time of a run counts up to one status period (50 ms) after the report is ready.
int CallScan(const std::string& addr, const std::string& path) {
  auto stub =
      orvald::v1::Scan::NewStub(grpc::CreateChannel(addr, grpc::InsecureChannelCredentials()));
  orvald::v1::StartScanRequest start;
  // The daemon takes absolute paths only.
  start.mutable_options()->set_path(std::filesystem::absolute(path).lexically_normal().string());
  orvald::v1::StartScanResponse started;
  if (grpc::Status s = stub->StartScan(LongCall().get(), start, &started); !s.ok()) {
    return Failed(s);
  }

  auto ctx = LongCall();
  std::unique_ptr<grpc::ClientReader<orvald::v1::ScanStatusStreamEvent>> reader =
      stub->ScanStatusStream(ctx.get(), {});
  orvald::v1::ScanStatusStreamEvent event;
  int64_t events = 0;
  orvald::v1::ScanStatus last = orvald::v1::SCAN_STATUS_READY;
  while (reader->Read(&event)) {
    ++events;
    last = event.status();
  }
  if (grpc::Status s = reader->Finish(); !s.ok()) return Failed(s);
  if (last != orvald::v1::SCAN_STATUS_FINISHED) {
    std::fprintf(stderr, "the scan ended with status %s\n",
                 orvald::v1::ScanStatus_Name(last).c_str());
    return 1;
  }

  orvald::v1::FetchScanReportResponse report;
  if (grpc::Status s = stub->FetchScanReport(LongCall().get(), {}, &report); !s.ok()) {
    return Failed(s);
  }
  if (!report.report_ready()) {
    std::fprintf(stderr, "no report after the scan finished\n");
    return 1;
  }
  std::printf("%llu projects, %llu bytes reclaimable, %lld status events\n",
              static_cast<unsigned long long>(report.report().project_count()),
              static_cast<unsigned long long>(report.report().total_reclaimable_bytes()),
              static_cast<long long>(events));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "du") return Du(args[1]);
  if (args.size() == 2 && args[0] == "loc") return Loc(args[1], false);
  if (args.size() == 3 && args[0] == "loc" && args[1] == "--json") return Loc(args[2], true);
  if (args.size() == 2 && args[0] == "repos") return Repos(args[1]);
  if (args.size() == 2 && args[0] == "analyze") return Analyze(args[1]);
  if (args.size() == 2 && args[0] == "dirsize") {
    std::printf("%llu\n", static_cast<unsigned long long>(
                              orvald::scanner::internal::CalcDirSize(args[1])));
    return 0;
  }
  if (args.size() == 2 && args[0] == "scan") return Scan(args[1], false);
  if (args.size() == 3 && args[0] == "scan" && args[1] == "--every-kind") return Scan(args[2], true);
  if (args.size() == 1 && args[0] == "xcode") return Xcode();
  if (args.size() == 1 && args[0] == "sdk") return Sdk();
  if (args.size() >= 2 && args[0] == "call-clean-dependency") {
    return CallCleanDependency(args[1], {args.begin() + 2, args.end()});
  }
  if (args.size() == 2 && args[0] == "call-scan-xcode") return CallScanXcode(args[1]);
  if (args.size() == 3 && args[0] == "call-scan") return CallScan(args[1], args[2]);
  return Usage();
}
