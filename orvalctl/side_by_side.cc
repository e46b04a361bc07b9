/*
 * Runs blocking gRPC calls on one thread each and lets another thread watch, cancel and collect
 * them. Each thread reports into its own slot under mu_ and signals ended_, from which Pending,
 * WaitFor and Cancel work; Join copies the statuses out once the threads are gone. AwaitCalls
 * drives these in short ticks, so that it can redraw a progress line and react to a signal between
 * waits.
 */
#include "orvalctl/side_by_side.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/time/clock.h"
#include "orvalctl/connection.h"
#include "orvalctl/format/text.h"
#include "orvalctl/terminal.h"

namespace orvalctl {
namespace {

// How often AwaitCalls looks for a signal and redraws its line: well within the tenth of a
// second a person notices.
constexpr absl::Duration kTick = absl::Milliseconds(50);

void WriteError(absl::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

SideBySide::SideBySide(std::vector<Call> calls, absl::Duration timeout) {
  // The slots get their final size and their contexts before any thread starts. Run indexes slots_
  // without the lock, so the vector must not be resized later.
  slots_.resize(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    slots_[i].label = std::move(calls[i].label);
    slots_[i].ctx = CallContext(timeout);
  }
  threads_.reserve(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    threads_.emplace_back([this, i, run = std::move(calls[i].run)] { Run(i, run); });
  }
}

SideBySide::~SideBySide() {
  // Cancelling comes first; Join alone could block until the calls reach their deadlines.
  Cancel();
  Join();
}

void SideBySide::Run(size_t i, const std::function<grpc::Status(grpc::ClientContext*)>& run) {
  // The lock is not held during the call, or Pending, WaitFor and Cancel would block until it
  // ended.
  grpc::Status status = run(slots_[i].ctx.get());
  std::lock_guard<std::mutex> lock(mu_);
  slots_[i].status = std::move(status);
  slots_[i].done = true;
  ended_.notify_all();
}

std::vector<std::string> SideBySide::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> pending;
  for (const Slot& s : slots_) {
    if (!s.done) pending.push_back(s.label);
  }
  return pending;
}

bool SideBySide::WaitFor(absl::Duration timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  const auto all_done = [this] {
    for (const Slot& s : slots_) {
      if (!s.done) return false;
    }
    return true;
  };
  // An endless wait is kept apart because adding the largest chrono duration to the current time
  // could overflow.
  if (timeout == absl::InfiniteDuration()) {
    ended_.wait(lock, all_done);
    return true;
  }
  return ended_.wait_for(lock, absl::ToChronoNanoseconds(timeout), all_done);
}

void SideBySide::Cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  // A context may be cancelled before its call starts: the call then ends at once.
  for (Slot& s : slots_) {
    if (!s.done) s.ctx->TryCancel();
  }
}

const std::vector<grpc::Status>& SideBySide::Join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  // Filled once, so the returned reference stays good across later calls.
  if (statuses_.empty()) {
    // Every thread has ended: nothing writes the slots any more.
    for (const Slot& s : slots_) statuses_.push_back(s.status);
  }
  return statuses_;
}

absl::Status AwaitCalls(SideBySide& calls, const Interrupts& interrupts, bool progress,
                        absl::Time since) {
  absl::Status result;
  std::string shown;
  for (;;) {
    if (progress) {
      const std::string line =
          ProgressLine(calls.Pending(), absl::Now() - since, TerminalWidth(STDERR_FILENO) - 1);
      // "\r" goes back to the first column and "\x1b[K" clears the rest, so a shorter line leaves
      // no remains of a longer one. An unchanged line is not written again.
      if (line != shown) WriteError(absl::StrCat("\r\x1b[K", line));
      shown = line;
    }
    // Tested before the wait, so a signal caught earlier counts even if every call has already
    // ended.
    if (interrupts.Arrived()) {
      calls.Cancel();
      result = absl::CancelledError("interrupted: the calls to the daemon were cancelled");
      break;
    }
    if (calls.WaitFor(kTick)) break;
  }
  calls.Join();
  if (!shown.empty()) WriteError("\r\x1b[K");
  return result;
}

absl::Status CallsFailed(const std::vector<std::pair<std::string, absl::Status>>& failed) {
  std::vector<std::string> each;
  for (const auto& [method, error] : failed) {
    each.push_back(absl::StrCat(method, ": ", error.message(), " (",
                                absl::StatusCodeToString(error.code()), ")"));
  }
  return absl::Status(failed.front().second.code(), absl::StrJoin(each, "; "));
}

std::string ProgressLine(const std::vector<std::string>& labels, absl::Duration elapsed,
                         int width) {
  if (labels.empty()) return "";
  const std::string head = "Reading ";
  const std::string tail = absl::StrCat("… ", format::Elapsed(elapsed));
  // With "… 0:03" as tail, 8 and 6 columns are taken: a width of 40 leaves 26 for the labels,
  // enough for "contributions, code" but not for "statistics," after it.
  const int room = width - format::DisplayWidth(head) - format::DisplayWidth(tail);
  // The labels that fit, the "…" saying there is more.
  return absl::StrCat(head, format::Wrap(absl::StrJoin(labels, ", "), room).front(), tail);
}

}  // namespace orvalctl
