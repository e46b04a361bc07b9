#ifndef KELVIX_OUTPUT_KINDS_H_
#define KELVIX_OUTPUT_KINDS_H_

// The output kinds behind OutputFactory. Not for callers outside this folder.

#include <memory>
#include <ostream>

#include "kelvix/output/output.h"

namespace kelvix::output::internal {

std::unique_ptr<Output> NewJsonOutput(std::ostream& out);
std::unique_ptr<Output> NewTableOutput(std::ostream& out, bool coloured);
std::unique_ptr<Output> NewInfluxOutput(std::ostream& out);

}  // namespace kelvix::output::internal

#endif  // KELVIX_OUTPUT_KINDS_H_
