#ifndef ORVALD_INTERNAL_SCANNER_STATUS_STREAM_H_
#define ORVALD_INTERNAL_SCANNER_STATUS_STREAM_H_

// One status stream: a producer thread that takes a snapshot of the scanner every period and
// hands it over through a queue of one event.

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "absl/time/time.h"
#include "common/channel.h"
#include "common/context.h"
#include "orvald/internal/scanner/scanner.h"

namespace orvald::scanner::internal {

class StatusStream : public ScanStatusEvents {
 public:
  using Snapshot = std::function<ScanStatusEvent()>;

  // Starts the producer: the first snapshot is taken one `period` from now. The stream ends
  // after delivering an event whose status is not "Running", or once `ctx` is done.
  StatusStream(const std::shared_ptr<common::Context>& ctx, absl::Duration period,
               Snapshot snapshot);
  // Ends the stream if it still runs and waits for the producer.
  ~StatusStream() override;

  std::optional<ScanStatusEvent> Receive() override { return events_.Receive(); }

 private:
  void Produce();

  const std::shared_ptr<common::Context> ctx_;  // a child of the stream's context
  const absl::Duration period_;
  const Snapshot snapshot_;
  common::Channel<ScanStatusEvent> events_{1};
  std::jthread producer_;  // last: started once everything above exists
};

}  // namespace orvald::scanner::internal

#endif  // ORVALD_INTERNAL_SCANNER_STATUS_STREAM_H_
