// git's numstat lines ("<added>\t<deleted>\t<path>"), read both ways the daemon reads them:
// the commit's totals and the per-file changes.

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "orvald/internal/git/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvald::git::ParseChangesInCommit(text);
  (void)orvald::git::ParseChangesByFile(text);
  return 0;
}
