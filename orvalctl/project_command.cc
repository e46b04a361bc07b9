// orvalctl project: one project folder's detail, with its activity drawn.

#include <algorithm>
#include <filesystem>
#include <string>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/time/clock.h"
#include "fmt/core.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvalctl/commands.h"
#include "orvalctl/connection.h"
#include "orvalctl/format/chart.h"
#include "orvalctl/format/text.h"
#include "orvalctl/report.h"

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Count;

// The detail runs a dozen git commands and measures the folder.
constexpr absl::Duration kDetailTimeout = absl::Minutes(10);
constexpr int kLabel = 16;
constexpr int kBarWidth = 20;

std::string Row(const char* label, const std::string& value) {
  return absl::StrCat(format::Pad(label, kLabel), value, "\n");
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return absl::StrCat(Count(static_cast<int64_t>(n)), " ", n == 1 ? one : many);
}

// The days of a week series, oldest first: the series ends yesterday.
std::string DayLabel(int index, int length, absl::Time now) {
  const absl::Time day = now - absl::Hours(24 * (length - index));
  return absl::FormatTime("%a %m-%d", day, absl::LocalTimeZone());
}

// A bar and its number, padded to `width` columns (colour escapes take none).
std::string BarCell(uint32_t value, double top, bool color, Color hue, int width) {
  const std::string bar = format::Bar(value, top, kBarWidth);
  const std::string number = Count(value);
  std::string cell = bar.empty() ? number : absl::StrCat(Paint(color, hue, bar), " ", number);
  const int used = format::DisplayWidth(bar) + (bar.empty() ? 0 : 1) + format::DisplayWidth(number);
  if (used < width) cell.append(static_cast<size_t>(width - used), ' ');
  return cell;
}

// Whether `folder` or a folder above it holds a ".git".
bool InRepository(std::filesystem::path folder) {
  std::error_code ec;
  for (;;) {
    if (std::filesystem::exists(folder / ".git", ec)) return true;
    if (!folder.has_relative_path()) return false;
    folder = folder.parent_path();
  }
}

// The daemon's answer for a folder whose detail it could not read, in words. Its texts name
// the step that failed ("is project active: exit status 128"), which says little to a person.
absl::Status Explain(const std::string& folder, const grpc::Status& s) {
  const std::string message = s.error_message();
  if (absl::StrContains(message, "is project active: ")) {
    if (!InRepository(folder)) {
      return absl::FailedPreconditionError(absl::StrCat(
          Tilde(folder), " is not a git repository: a project's detail comes from its history"));
    }
    return absl::FailedPreconditionError(absl::StrCat(
        "git could not read the history of ", Tilde(folder), " (", message, ")"));
  }
  if (absl::StrContains(message, "get active days: ")) {
    return absl::FailedPreconditionError(absl::StrCat(
        "git does not know your email address in ", Tilde(folder),
        ", so your commits cannot be told from others': set it with "
        "\"git config --global user.email YOU@EXAMPLE.COM\""));
  }
  return CallError("GetProjectDetail", s);
}

}  // namespace

int RunProject(Session& session, const std::string& path) {
  auto stub = v1::ProjectDetailService::NewStub(session.channel);
  v1::GetProjectDetailRequest request;
  request.set_path(AbsolutePath(path));
  // The daemon runs on this machine: a folder that is not here is not there either.
  std::error_code ec;
  if (!std::filesystem::is_directory(request.path(), ec)) {
    return Fail(absl::NotFoundError(absl::StrCat(
        std::filesystem::exists(request.path(), ec) ? "not a folder: " : "no such folder: ",
        request.path())));
  }
  v1::GetProjectDetailResponse d;
  if (grpc::Status s = stub->GetProjectDetail(CallContext(kDetailTimeout).get(), request, &d);
      !s.ok()) {
    return Fail(Explain(request.path(), s));
  }
  if (session.json) {
    fmt::print("{}\n", ToJson(d));
    return kExitOk;
  }

  const bool color = session.term.color;
  const int width = session.term.width;
  const absl::Time now = absl::Now();
  std::string out = absl::StrCat(
      Paint(color, Color::kBold, d.project_name()), "  ",
      format::TruncateMiddle(Tilde(request.path()),
                             width - 2 - format::DisplayWidth(d.project_name())),
      "\n\n");
  absl::StrAppend(
      &out, Row("Active", d.is_active() ? "yes, with commits in the last 30 days" : "no"),
      Row("Last update", AgeOf(d.last_updated(), now)),
      Row("Size", absl::StrCat(format::Bytes(d.project_size_in_bytes()), ", ",
                               Plural(d.tracked_files_count(), "tracked file", "tracked files"))),
      Row("Age", absl::StrCat(Plural(d.project_created_days_ago(), "day", "days"), ", ",
                              Plural(d.project_active_days(), "active day", "active days"),
                              " of yours")),
      Row("Your commits", absl::StrCat(Count(static_cast<int64_t>(d.total_commits_by_author())),
                                       ", ", Count(static_cast<int64_t>(
                                                 d.commits_by_author_last_week())),
                                       " in the last week")),
      Row("Languages", d.proficient_languages().empty()
                           ? "-"
                           : format::TruncateMiddle(absl::StrJoin(d.proficient_languages(), ", "),
                                                    width - kLabel)));

  // 180 days in cells of three, oldest on the left.
  const std::vector<uint32_t> activity(d.project_activity_by_day().begin(),
                                       d.project_activity_by_day().end());
  const int cells = std::min<int>(60, width - kLabel);
  absl::StrAppend(&out, "\n", format::Pad("Last 180 days", kLabel),
                  Paint(color, Color::kGreen, format::HeatStrip(activity, cells)), "\n",
                  format::Pad("", kLabel), "oldest on the left, yesterday on the right\n");

  // The week, a bar per day for commits and for changed files.
  const int days = std::max(d.commits_by_day_in_last_week_size(),
                            d.file_changed_by_day_in_last_week_size());
  double top_commits = 0;
  double top_files = 0;
  for (uint32_t v : d.commits_by_day_in_last_week()) top_commits = std::max<double>(top_commits, v);
  for (uint32_t v : d.file_changed_by_day_in_last_week()) top_files = std::max<double>(top_files, v);
  absl::StrAppend(&out, "\n", format::Pad("Last 7 days", kLabel),
                  format::Pad("commits", kBarWidth + 7), "files changed\n");
  for (int i = 0; i < days; ++i) {
    const uint32_t commits =
        i < d.commits_by_day_in_last_week_size() ? d.commits_by_day_in_last_week(i) : 0;
    const uint32_t files =
        i < d.file_changed_by_day_in_last_week_size() ? d.file_changed_by_day_in_last_week(i) : 0;
    absl::StrAppend(&out, format::Pad(DayLabel(i, days, now), kLabel),
                    BarCell(commits, top_commits, color, Color::kCyan, kBarWidth + 7),
                    BarCell(files, top_files, color, Color::kYellow, 0), "\n");
  }
  fmt::print("{}", out);
  return kExitOk;
}

}  // namespace orvalctl
