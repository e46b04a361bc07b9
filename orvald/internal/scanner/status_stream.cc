#include "orvald/internal/scanner/status_stream.h"

#include <utility>

namespace orvald::scanner {
namespace {

// How often a producer waiting for room in its queue looks at its context.
constexpr absl::Duration kRoomPoll = absl::Milliseconds(5);

}  // namespace

StatusStream::StatusStream(const std::shared_ptr<common::Context>& ctx, absl::Duration period,
                           Snapshot snapshot)
    : ctx_(common::Context::WithCancel(ctx)),
      period_(period),
      snapshot_(std::move(snapshot)),
      producer_([this] { Produce(); }) {}

StatusStream::~StatusStream() {
  ctx_->Cancel();
  producer_.join();
}

void StatusStream::Produce() {
  absl::Time tick = absl::Now() + period_;
  for (;;) {
    if (ctx_->WaitFor(tick - absl::Now())) break;
    ScanStatusEvent event = snapshot_();
    const bool running = event.status == kScanStatusRunning;
    // The context has no callback to wake a waiting sender, so waiting for room looks at it
    // now and then; the reader normally takes events long before the next tick.
    bool delivered = false;
    while (!(delivered = events_.TrySend(event))) {
      if (ctx_->WaitFor(kRoomPoll)) break;
    }
    if (!delivered || !running) break;
    // Like a ticker, a producer that fell behind gets one tick at once, not every one missed.
    tick += period_;
    const absl::Time now = absl::Now();
    if (tick + period_ <= now) tick = now;
  }
  events_.Close();
}

}  // namespace orvald::scanner
