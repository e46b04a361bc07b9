/*
 * Picks the concrete printer behind the Output interface by exact name.
 */
#include "kelvix/output/output.h"

#include "kelvix/output/kinds.h"

namespace kelvix::output {

std::unique_ptr<Output> OutputFactory(const std::string& kind, std::ostream& out) {
  if (kind == "json") return internal::NewJsonOutput(out);
  if (kind == "influx") return internal::NewInfluxOutput(out);
  // Even "JSON" in capitals ends up here and prints a plain table.
  return internal::NewTableOutput(out, /*coloured=*/kind == "table");
}

}  // namespace kelvix::output
