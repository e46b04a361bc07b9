/*
 * Step grows the chain and Cleanup empties it, so a failed step and a later stop share one path.
 */
#include "orvald/cmd/orvald/wiring.h"

namespace orvald {

absl::Status Wiring::Step(absl::FunctionRef<absl::StatusOr<orvald::Cleanup>()> build) {
  absl::StatusOr<orvald::Cleanup> cleanup = build();
  if (!cleanup.ok()) {
    Cleanup();
    return cleanup.status();
  }
  if (*cleanup) chain_.push_back(*std::move(cleanup));
  return absl::OkStatus();
}

void Wiring::Cleanup() {
  // Moved out first, so chain_ is already empty while the actions run.
  std::vector<orvald::Cleanup> chain = std::move(chain_);
  chain_.clear();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)();
}

}  // namespace orvald
