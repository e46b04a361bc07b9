// The two date formats the daemon reads from git: the default one ("Tue May 14 10:12:33 2024
// +0200", project status and contributions) and %ci ("2024-05-14 10:12:33 +0200", project
// details). A parsed date is formatted back the way the callers do.

#include <cstddef>
#include <cstdint>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "orvald/internal/biz/project_detail/fetcher.h"
#include "orvald/internal/git/commands.h"

namespace {

void Use(const absl::StatusOr<orvald::git::GitDate>& date) {
  if (date.ok()) (void)absl::FormatTime("%Y-%m-%d", date->time, date->zone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  Use(orvald::git::ParseGitDefaultDate(text));
  Use(orvald::project_detail::ParseCommitTime(text));
  return 0;
}
