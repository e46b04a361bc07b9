#ifndef ORVALD_INTERNAL_CONF_RESOLVE_H_
#define ORVALD_INTERNAL_CONF_RESOLVE_H_

// Merging decoded configuration trees, replacing their placeholders, and the size budget
// one load of the configuration may grow to (loader.h tells the rules).

#include <cstddef>

#include <nlohmann/json.hpp>

#include "absl/status/statusor.h"

namespace orvald::conf {

// What YAML aliases and placeholders may expand a configuration to, in units of one per
// value and one per byte of text. Both repeat what they refer to, so a few lines can stand
// for an enormous tree (each alias of a chain repeating the one before); past this the load
// fails instead of exhausting memory. One budget counts down over one read of the
// configuration.
class ExpansionBudget {
 public:
  static constexpr size_t kMax = size_t{1} << 18;
  // The cause of the failure once the budget is spent.
  static constexpr char kTooLarge[] = "larger than 262144 values and text bytes once expanded";

  // Takes `units`; false, taking nothing, when fewer are left.
  bool Take(size_t units) {
    if (units > left_) return false;
    left_ -= units;
    return true;
  }
  size_t left() const { return left_; }

 private:
  size_t left_ = kMax;
};

// Merges `from` into `into` key by key: mappings are merged deeply, anything else (arrays
// included) is replaced whole.
void Merge(nlohmann::json& into, const nlohmann::json& from);

// `merged` with the placeholders of its text values replaced, looking keys up in `merged`
// itself. Fails with "expand placeholders: <ExpansionBudget::kTooLarge>" once the
// replacements outgrow `budget`.
absl::StatusOr<nlohmann::json> Resolve(const nlohmann::json& merged, ExpansionBudget& budget);

}  // namespace orvald::conf

#endif  // ORVALD_INTERNAL_CONF_RESOLVE_H_
