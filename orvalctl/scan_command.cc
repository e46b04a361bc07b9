// orvalctl scan: start a scan, follow it, print the report. The daemon runs one scan at a time
// for all its clients, so a scan starts only when none is running, and a report is shown only
// when it is of the folder asked for.

#include <atomic>
#include <filesystem>
#include <thread>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/home.h"
#include "fmt/core.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "orvalctl/commands.h"
#include "orvalctl/connection.h"
#include "orvalctl/format/text.h"
#include "orvalctl/interrupts.h"
#include "orvalctl/report.h"
#include "orvalctl/scan_record.h"

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Bytes;
using format::Count;

// How long the report may take to appear once the stream has said the scan finished.
constexpr absl::Duration kReportWait = absl::Seconds(30);

// Whether `path` is `root` or lies under it.
bool Under(const std::string& path, const std::string& root) {
  if (root == "/") return absl::StartsWith(path, "/");
  return path == root || (absl::StartsWith(path, root) && path.size() > root.size() &&
                          path[root.size()] == '/');
}

// One line: folders scanned, projects found, reclaimable bytes so far, elapsed time and the
// folder being looked at, fitted to `width`.
std::string ProgressLine(absl::string_view prefix, const v1::ScanStatusStreamEvent& e,
                         absl::Duration elapsed, int width) {
  std::string line = absl::StrCat(prefix, Count(static_cast<int64_t>(e.scanned_files())),
                                  " folders  ", Count(static_cast<int64_t>(e.discovered_projects())),
                                  " projects  ", Bytes(e.reclaimable_bytes()), "  ",
                                  format::Elapsed(elapsed), "  ");
  const int room = width - format::DisplayWidth(line);
  absl::StrAppend(&line, format::TruncateMiddle(Tilde(e.current_file()), room));
  return line;
}

// The first event of a status stream: what the daemon's scanner is doing now.
absl::StatusOr<v1::ScanStatusStreamEvent> Peek(v1::Scan::Stub& stub) {
  std::unique_ptr<grpc::ClientContext> ctx = CallContext();
  std::unique_ptr<grpc::ClientReader<v1::ScanStatusStreamEvent>> reader =
      stub.ScanStatusStream(ctx.get(), {});
  v1::ScanStatusStreamEvent event;
  const bool got = reader->Read(&event);
  ctx->TryCancel();
  const grpc::Status finished = reader->Finish();
  if (!got) {
    return CallError("ScanStatusStream",
                     finished.ok() ? grpc::Status(grpc::StatusCode::UNKNOWN, "no event") : finished);
  }
  return event;
}

struct Followed {
  grpc::Status status;
  v1::ScanStatus last = v1::SCAN_STATUS_READY;
  bool interrupted = false;
  std::string foreign;  // a folder outside the root the scan was seen in
};

// Reads a status stream to its end, with a progress line on a terminal. For our own scan of
// `root`, Ctrl-C asks the daemon to cancel it (the stream then ends with the cancelled status
// like any other), and a folder outside `root` ends the reading: the scan is another client's.
// For another client's scan (`root` empty), Ctrl-C only stops the reading.
Followed Follow(Session& session, v1::Scan::Stub& stub, const std::string& root) {
  const bool progress = session.term.stderr_tty && !session.json;
  const absl::string_view prefix = root.empty() ? "another scan: " : "";
  const absl::Time start = absl::Now();
  Followed out;
  grpc::ClientContext ctx;
  std::atomic<bool> interrupted{false};
  std::atomic<bool> foreign{false};
  Interrupts interrupts;
  std::jthread canceller([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (!interrupts.Wait(absl::Milliseconds(100))) continue;
      interrupted = true;
      if (root.empty() || foreign) {
        ctx.TryCancel();
        return;
      }
      v1::CancelScanResponse response;
      const grpc::Status s = stub.CancelScan(CallContext().get(), {}, &response);
      if (!s.ok()) Fail(CallError("CancelScan", s));
      return;
    }
  });
  std::unique_ptr<grpc::ClientReader<v1::ScanStatusStreamEvent>> reader =
      stub.ScanStatusStream(&ctx, {});
  v1::ScanStatusStreamEvent event;
  while (reader->Read(&event)) {
    out.last = event.status();
    if (!root.empty() && !event.current_file().empty() && !Under(event.current_file(), root)) {
      foreign = true;
      out.foreign = event.current_file();
      ctx.TryCancel();
      break;
    }
    if (progress) {
      fmt::print(stderr, "\r\x1b[K{}",
                 ProgressLine(prefix, event, absl::Now() - start, session.term.width - 1));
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

absl::Status AnotherScan(const std::string& where) {
  return absl::FailedPreconditionError(absl::StrCat(
      "another scan is running", where.empty() ? "" : absl::StrCat(" (now in ", Tilde(where), ")"),
      ", started by another client: run \"orvalctl scan\" again when it has finished, or "
      "add --wait to wait for it"));
}

}  // namespace

int RunScan(Session& session, const std::string& path, bool wait) {
  std::string root;
  if (path.empty()) {
    absl::StatusOr<std::string> home = common::HomeDir();
    if (!home.ok()) {
      return Fail(absl::StrCat("cannot find your home folder: ", home.status().message()));
    }
    root = AbsolutePath(*home);
  } else {
    root = AbsolutePath(path);
  }
  // The daemon scans a folder that is not there as an empty one; a mistyped name deserves
  // better. It runs on this machine, so what is not here is not there either.
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    return Fail(absl::StrCat(std::filesystem::exists(root, ec) ? "not a folder: "
                                                               : "no such folder: ",
                             root));
  }
  auto stub = v1::Scan::NewStub(session.channel);

  // One scan at a time: a scan started while another runs would only watch that one.
  for (;;) {
    absl::StatusOr<v1::ScanStatusStreamEvent> now = Peek(*stub);
    if (!now.ok()) return Fail(now.status());
    if (now->status() != v1::SCAN_STATUS_RUNNING) break;
    if (!wait) return Fail(AnotherScan(now->current_file()));
    if (!session.term.stderr_tty || session.json) {
      fmt::print(stderr, "Waiting for another client's scan to end.\n");
    }
    const Followed other = Follow(session, *stub, "");
    if (other.interrupted) {
      fmt::print(stderr, "Stopped waiting; the other scan goes on.\n");
      return kExitInterrupted;
    }
    if (!other.status.ok() && other.status.error_code() != grpc::StatusCode::CANCELLED) {
      return Fail(CallError("ScanStatusStream", other.status));
    }
  }

  v1::StartScanRequest start;
  start.mutable_options()->set_path(root);
  v1::StartScanResponse started;
  if (grpc::Status s = stub->StartScan(CallContext().get(), start, &started); !s.ok()) {
    return Fail(CallError("StartScan", s));
  }

  const Followed followed = Follow(session, *stub, root);
  if (!followed.foreign.empty()) return Fail(AnotherScan(followed.foreign));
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
  // Another client's scan may have run in between; its report is not this one.
  for (const auto& p : report.report().projects()) {
    if (!Under(p.path(), root)) {
      return Fail(absl::FailedPreconditionError(absl::StrCat(
          "another client's scan ran at the same time, and the daemon's report is of that one (",
          Tilde(p.path()), " is outside ", Tilde(root), "): run \"orvalctl scan\" again")));
    }
  }
  if (absl::Status s = SaveScanRecord(
          session.addr, {root, absl::Now(), ReportFingerprint(report.report())});
      !s.ok()) {
    fmt::print(stderr, "orvalctl: the scan is not remembered for \"orvalctl clean\": {}\n",
               std::string(s.message()));
  }
  if (session.json) {
    fmt::print("{}\n", ToJson(report));
  } else {
    fmt::print("{}", ScanReportTable(report.report(), absl::Now(), session.term));
  }
  return kExitOk;
}

}  // namespace orvalctl
