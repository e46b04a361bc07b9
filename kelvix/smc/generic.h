#ifndef KELVIX_SMC_GENERIC_H_
#define KELVIX_SMC_GENERIC_H_

// What the group readers share: opening the SMC, the plausibility rule, and the reader for the
// catalogue-driven groups (temperature, power, voltage, current).

#include <span>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "kelvix/sensor_map.h"
#include "kelvix/smc/catalogue.h"
#include "kelvix/smcio/smcio.h"

namespace kelvix::smc {

// A connection to "AppleSMC"; the caller closes it with smcio::SMCClose. When none can be
// opened, an Unavailable error whose message is "Unable to open Apple SMC; return code 1".
absl::StatusOr<smcio::io_connect_t> OpenSmc();

// True when `reading` is worth showing: no error, not the SMC's "no sensor" value -127, not 0
// and not 0 at two decimals (value times 100, rounded half away from zero). NaN passes.
bool Plausible(const smcio::Float32Reading& reading);

// Reads `key` and, when plausible, sets `map[description]` to the absolute value as
// "%.1f <unit>" with the key and its type text, replacing an earlier entry.
void addGeneric(SensorMap& map, smcio::io_connect_t connection, const std::string& key,
                const std::string& description, absl::string_view unit);

// Reads every key of `catalogue` over one connection of its own; OpenSmc's error when there is
// none. `group` names the group for the caller's benefit only.
absl::StatusOr<SensorMap> getGeneric(absl::string_view group, absl::string_view unit,
                     std::span<const CatalogueRow> catalogue);

}  // namespace kelvix::smc

#endif  // KELVIX_SMC_GENERIC_H_
