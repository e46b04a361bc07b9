#ifndef KELVIX_SMC_GENERIC_H_
#define KELVIX_SMC_GENERIC_H_

// What the group readers share: opening the SMC (or ending the process), the plausibility
// rule, and the reader for the catalogue-driven groups (temperature, power, voltage, current).

#include <span>
#include <string>

#include "absl/strings/string_view.h"
#include "kelvix/sensor_map.h"
#include "kelvix/smc/catalogue.h"
#include "kelvix/smcio/smcio.h"

namespace kelvix::smc {

// A connection to "AppleSMC". When none can be opened, writes
// "Unable to open Apple SMC; return code 1" and a line feed to standard error and exits with
// status 1: without the SMC the tool has nothing to show.
smcio::io_connect_t OpenOrExit();

// True when `reading` is worth showing: no error, not the SMC's "no sensor" value -127, not 0
// and not 0 at two decimals (value times 100, rounded half away from zero). NaN passes.
bool Plausible(const smcio::Float32Reading& reading);

// Reads `key` and, when plausible, sets `map[description]` to the absolute value as
// "%.1f <unit>" with the key and its type text, replacing an earlier entry.
void addGeneric(SensorMap& map, smcio::io_connect_t connection, const std::string& key,
                const std::string& description, absl::string_view unit);

// Reads every key of `catalogue` over one connection of its own. `group` names the group for
// the caller's benefit only.
SensorMap getGeneric(absl::string_view group, absl::string_view unit,
                     std::span<const CatalogueRow> catalogue);

}  // namespace kelvix::smc

#endif  // KELVIX_SMC_GENERIC_H_
