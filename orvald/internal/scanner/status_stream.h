#ifndef ORVALD_INTERNAL_SCANNER_STATUS_STREAM_H_
#define ORVALD_INTERNAL_SCANNER_STATUS_STREAM_H_

// The receiving end of one status stream: a producer thread that takes a snapshot of the
// scanner every period and hands it over through a queue of one event. Events come one period
// apart, the first one period after the stream was opened; the stream ends after the first
// event whose status is not "Running", or when its context is done.

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "absl/time/time.h"
#include "common/channel.h"
#include "common/context.h"
#include "orvald/internal/scanner/scanner.h"

namespace orvald::scanner {

class StatusStream {
 public:
  using Snapshot = std::function<ScanStatusEvent()>;

  // Starts the producer: the first snapshot is taken one `period` from now. The stream ends
  // after delivering an event whose status is not "Running", or once `ctx` is done.
  StatusStream(const std::shared_ptr<common::Context>& ctx, absl::Duration period,
               Snapshot snapshot);
  // Ends the stream if it still runs and waits for the producer.
  ~StatusStream();

  StatusStream(const StatusStream&) = delete;
  StatusStream& operator=(const StatusStream&) = delete;

  // The next event, waiting for it; nothing once the stream has ended.
  std::optional<ScanStatusEvent> Receive() { return events_.Receive(); }

 private:
  void Produce();

  const std::shared_ptr<common::Context> ctx_;  // a child of the stream's context
  const absl::Duration period_;
  const Snapshot snapshot_;
  common::Channel<ScanStatusEvent> events_{1};
  std::jthread producer_;  // last: started once everything above exists
};

}  // namespace orvald::scanner

#endif  // ORVALD_INTERNAL_SCANNER_STATUS_STREAM_H_
