// Commit times as %ci and %ai print them ("2024-05-14 10:12:33 +0200"). A parsed time is
// formatted back the way the callers do.

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "orvald/internal/git/commit_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  absl::StatusOr<orvald::git::CommitTime> t = orvald::git::ParseCommitTime(text);
  if (t.ok()) (void)t->Date();
  return 0;
}
