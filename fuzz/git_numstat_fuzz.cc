// The NUL-separated outputs of `git show --numstat -z` and `git show --cc --name-only -z`,
// with a marker and the hash before each commit's files.

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "orvald/internal/git/changes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvald::git::ParseNumstat(text);
  (void)orvald::git::ParseListedCounts(text);
  return 0;
}
