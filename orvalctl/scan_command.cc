// orvalctl scan: start a scan, follow it, print the report.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "fmt/core.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "orvalctl/commands.h"
#include "orvalctl/connection.h"
#include "orvalctl/format/table.h"
#include "orvalctl/format/text.h"
#include "orvalctl/interrupts.h"
#include "orvalctl/report.h"

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Bytes;
using format::Count;

// How long the report may take to appear once the stream has said the scan finished.
constexpr absl::Duration kReportWait = absl::Seconds(30);

// One line: folders scanned, projects found, reclaimable bytes so far, elapsed time and the
// folder being looked at, fitted to `width`.
std::string ProgressLine(const v1::ScanStatusStreamEvent& e, absl::Duration elapsed, int width) {
  std::string line = absl::StrCat(Count(static_cast<int64_t>(e.scanned_files())), " folders  ",
                                  Count(static_cast<int64_t>(e.discovered_projects())),
                                  " projects  ", Bytes(e.reclaimable_bytes()), "  ",
                                  format::Elapsed(elapsed), "  ");
  const int room = width - format::DisplayWidth(line);
  absl::StrAppend(&line, format::TruncateMiddle(Tilde(e.current_file()), room));
  return line;
}

struct Followed {
  grpc::Status status;
  v1::ScanStatus last = v1::SCAN_STATUS_READY;
  bool interrupted = false;
};

// Reads the status stream to its end. Ctrl-C meanwhile asks the daemon to cancel the scan;
// the stream then ends with the cancelled status like any other.
Followed Follow(Session& session, v1::Scan::Stub& stub) {
  const bool progress = session.term.stderr_tty && !session.json;
  const absl::Time start = absl::Now();
  Followed out;
  Interrupts interrupts;
  std::atomic<bool> interrupted{false};
  std::jthread canceller([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (!interrupts.Wait(absl::Milliseconds(100))) continue;
      interrupted = true;
      v1::CancelScanResponse response;
      const grpc::Status s = stub.CancelScan(CallContext().get(), {}, &response);
      if (!s.ok()) Fail(CallError("CancelScan", s));
      return;
    }
  });
  grpc::ClientContext ctx;
  std::unique_ptr<grpc::ClientReader<v1::ScanStatusStreamEvent>> reader =
      stub.ScanStatusStream(&ctx, {});
  v1::ScanStatusStreamEvent event;
  while (reader->Read(&event)) {
    out.last = event.status();
    if (progress) {
      fmt::print(stderr, "\r\x1b[K{}",
                 ProgressLine(event, absl::Now() - start, session.term.width - 1));
      std::fflush(stderr);
    }
  }
  out.status = reader->Finish();
  if (progress) fmt::print(stderr, "\r\x1b[K");
  canceller.request_stop();
  canceller.join();
  out.interrupted = interrupted;
  return out;
}

}  // namespace

int RunScan(Session& session, const std::string& path) {
  auto stub = v1::Scan::NewStub(session.channel);
  v1::StartScanRequest start;
  if (!path.empty()) {
    // The daemon scans a folder that is not there as an empty one; a mistyped name deserves
    // better. It runs on this machine, so what is not here is not there either.
    const std::string folder = AbsolutePath(path);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      return Fail(absl::StrCat("not a folder: ", folder));
    }
    start.mutable_options()->set_path(folder);
  }
  v1::StartScanResponse started;
  if (grpc::Status s = stub->StartScan(CallContext().get(), start, &started); !s.ok()) {
    return Fail(CallError("StartScan", s));
  }

  const Followed followed = Follow(session, *stub);
  if (!followed.status.ok()) return Fail(CallError("ScanStatusStream", followed.status));
  if (followed.last == v1::SCAN_STATUS_CANCELED) {
    if (followed.interrupted) {
      fmt::print(stderr, "Scan cancelled.\n");
      return kExitInterrupted;
    }
    return Fail("the scan was cancelled by another client");
  }
  if (followed.last != v1::SCAN_STATUS_FINISHED) {
    return Fail(absl::StrCat("the status stream ended while the scan was ",
                             v1::ScanStatus_Name(followed.last)));
  }

  v1::FetchScanReportResponse report;
  const absl::Time give_up = absl::Now() + kReportWait;
  for (;;) {
    if (grpc::Status s = stub->FetchScanReport(CallContext().get(), {}, &report); !s.ok()) {
      return Fail(CallError("FetchScanReport", s));
    }
    if (report.report_ready()) break;
    if (absl::Now() > give_up) return Fail("the scan finished but its report never came");
    absl::SleepFor(absl::Milliseconds(50));
  }
  if (session.json) {
    fmt::print("{}\n", ToJson(report));
  } else {
    fmt::print("{}", ScanReportTable(report.report(), absl::Now(), session.term));
  }
  return kExitOk;
}

}  // namespace orvalctl
