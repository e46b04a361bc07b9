#ifndef ORVALD_INTERNAL_CONF_DECODE_H_
#define ORVALD_INTERNAL_CONF_DECODE_H_

// Decoding one configuration file, YAML, JSON or XML, into a tree (loader.h tells how values
// come out of each format).

#include <string>

#include <nlohmann/json.hpp>

#include "absl/status/statusor.h"
#include "orvald/internal/conf/files.h"
#include "orvald/internal/conf/resolve.h"

namespace orvald::conf {

// Decodes `text`, the content of `file`, by `format` ("yaml", "json" or "xml"); what YAML
// builds (aliases expanded) counts against `budget`. The top level must be a mapping, nested
// at most 512 levels. Failures: "unsupported key: <name> format: <format>" for any other
// format, "parse config file <path>: <reason>" for text that does not decode.
absl::StatusOr<nlohmann::json> Decode(const File& file, const std::string& format,
                                      const std::string& text, ExpansionBudget& budget);

}  // namespace orvald::conf

#endif  // ORVALD_INTERNAL_CONF_DECODE_H_
