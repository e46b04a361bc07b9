#ifndef ORVALD_CMD_ORVALD_WIRING_H_
#define ORVALD_CMD_ORVALD_WIRING_H_

// Wiring runs the daemon's constructors one step at a time and keeps the clean-up action of
// each step that hands one back. When a step fails, the clean-ups of the steps already built
// run in reverse order of construction and the step's error is returned unchanged; at stop,
// Cleanup() runs the whole chain in reverse order.

#include <functional>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/status/statusor.h"
#include "common/cleanup.h"

namespace orvald {

// Stops a component's background work or closes its resource. Empty: nothing to clean.
using Cleanup = common::Cleanup;

class Wiring {
 public:
  Wiring() = default;
  Wiring(const Wiring&) = delete;
  Wiring& operator=(const Wiring&) = delete;

  absl::Status Step(absl::FunctionRef<absl::StatusOr<Cleanup>()> build);

  // Runs the chain in reverse order of construction; a second call does nothing.
  void Cleanup();

 private:
  std::vector<orvald::Cleanup> chain_;
};

}  // namespace orvald

#endif  // ORVALD_CMD_ORVALD_WIRING_H_
