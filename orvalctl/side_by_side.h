#ifndef ORVALCTL_SIDE_BY_SIDE_H_
#define ORVALCTL_SIDE_BY_SIDE_H_

// Calls to the daemon that run at the same time, so that a command waits as long as its
// slowest call rather than the sum of all, and the way a command waits for them: a progress
// line naming what is still awaited, and Ctrl-C cancelling whatever is.
//
//   v1::GetCPUUsageResponse cpu;
//   v1::GetMemoryUsageResponse memory;
//   SideBySide calls({{"CPU", [&](grpc::ClientContext* ctx) {
//                        return stub.GetCPUUsage(ctx, {}, &cpu); }},
//                     {"memory", [&](grpc::ClientContext* ctx) {
//                        return stub.GetMemoryUsage(ctx, {}, &memory); }}},
//                    absl::Seconds(10));
//   Interrupts interrupts;
//   if (!AwaitCalls(calls, interrupts, progress, absl::Now()).ok()) return kExitInterrupted;
//   const std::vector<grpc::Status>& statuses = calls.Join();  // then read cpu and memory
//
// Thread safety: every member may be called from any thread; Join and the destructor from
// one thread at a time. A call's function runs on a thread of its own: what it writes (the
// response) may be read once Join has returned, or under a lock of the caller's.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "grpcpp/grpcpp.h"
#include "orvalctl/interrupts.h"

namespace orvalctl {

class SideBySide {
 public:
  struct Call {
    std::string label;  // what Pending() names it by: a few words for people
    // Makes one blocking call with `ctx` (whose deadline is set) and returns its status.
    std::function<grpc::Status(grpc::ClientContext* ctx)> run;
  };

  // Starts every call at once, each on a thread of its own with a context of its own that
  // gives up `timeout` from now.
  SideBySide(std::vector<Call> calls, absl::Duration timeout);
  // Cancels the calls still running and joins every thread.
  ~SideBySide();
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // The labels of the calls that have not ended yet, in the order given.
  std::vector<std::string> Pending() const;

  // Waits up to `timeout` for every call to end; true when all have.
  bool WaitFor(absl::Duration timeout) const;

  // Cancels every call that has not ended (grpc::ClientContext::TryCancel): each ends soon
  // after with CANCELLED, whatever the daemon does, unless its answer came first.
  void Cancel();

  // Waits for every call to end and joins its thread; each call's status, in the order
  // given. May be called again: it then returns the same.
  const std::vector<grpc::Status>& Join();

 private:
  struct Slot {
    std::string label;
    std::unique_ptr<grpc::ClientContext> ctx;
    grpc::Status status;
    bool done = false;  // guarded by mu_
  };

  void Run(size_t i, const std::function<grpc::Status(grpc::ClientContext*)>& run);

  mutable std::mutex mu_;
  mutable std::condition_variable ended_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::vector<grpc::Status> statuses_;  // filled by Join
};

// Waits for every call of `calls` to end. With `progress`, a line on standard error
// (ProgressLine, fitted to the width of the terminal there) names the calls still awaited
// and the time since `since`, redrawn as that changes and cleared before returning. A signal
// that `interrupts` has caught, before or meanwhile, cancels the calls still running: once
// they have ended, returns CANCELLED "interrupted: the calls to the daemon were cancelled";
// OK otherwise.
// Either way, calls.Join() returns at once afterwards.
// REQUIRES for `progress`: standard error is a terminal.
absl::Status AwaitCalls(SideBySide& calls, const Interrupts& interrupts, bool progress,
                        absl::Time since);

// The failures of a command's calls as one error, for a command that reports each call's
// answer or error and fails as a whole (--json's top-level "error"): the first failure's
// code and "METHOD: MESSAGE (CODE)" for each, joined with "; ".
// REQUIRES: `failed` holds one entry at least, each with an error.
absl::Status CallsFailed(const std::vector<std::pair<std::string, absl::Status>>& failed);

// "Reading ", the labels joined with ", ", "…", a blank and the elapsed time
// ("Reading contributions, storage… 0:03"), fitted to `width` columns by keeping only the
// labels that fit (the first line of format::Wrap); "" when `labels` is empty.
std::string ProgressLine(const std::vector<std::string>& labels, absl::Duration elapsed,
                         int width);

}  // namespace orvalctl

#endif  // ORVALCTL_SIDE_BY_SIDE_H_
