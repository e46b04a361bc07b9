#ifndef ORVALD_INTERNAL_CONF_BOOTSTRAP_H_
#define ORVALD_INTERNAL_CONF_BOOTSTRAP_H_

// Turns the loaded configuration tree into the daemon's Bootstrap message.
//
// The tree is read as proto3 JSON: keys may be the schema's field names (read_timeout) or
// their camel-case forms (readTimeout), keys outside the schema are ignored, and durations
// are a decimal number of seconds followed by "s" ("1s", "0.2s"; "1m" is refused). A null
// anywhere counts as an absent key, so "grpc:" left empty in YAML leaves server.grpc unset.
//
// Errors: "decode config: <reason>" when the tree does not fit the schema;
// "missing configuration section: server.grpc" (then "data.database") when one of the two
// sections the daemon cannot start without is absent.

#include <nlohmann/json.hpp>

#include "absl/status/statusor.h"
#include "conf.pb.h"

namespace orvald::conf {

absl::StatusOr<Bootstrap> DecodeBootstrap(const nlohmann::json& tree);

}  // namespace orvald::conf

#endif  // ORVALD_INTERNAL_CONF_BOOTSTRAP_H_
