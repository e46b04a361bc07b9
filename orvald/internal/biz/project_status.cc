#include "orvald/internal/biz/project_status.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "common/channel.h"
#include "common/for_each_index.h"
#include "common/process.h"
#include "common/status.h"
#include "common/stop.h"
#include "orvald/internal/du/parallel_du.h"
#include "orvald/internal/git/run.h"
#include "orvald/internal/linecount/summary.h"

namespace orvald::biz {
namespace {

// A day of work, as the estimate counts it.
constexpr absl::Duration kHoursPerActiveDay = absl::Hours(8);

// An unsigned decimal of at most 32 bits: digits only, no sign, no blanks.
absl::StatusOr<uint32_t> ParseUint32(absl::string_view s) {
  if (s.empty()) return common::Error(absl::StrFormat("parsing \"%s\": invalid syntax", s));
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      return common::Error(absl::StrFormat("parsing \"%s\": invalid syntax", s));
    }
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) {
      return common::Error(absl::StrFormat("parsing \"%s\": value out of range", s));
    }
  }
  return static_cast<uint32_t>(v);
}

// The committer date of HEAD's commit, in the offset it was recorded in.
absl::StatusOr<git::GitDate> LastUpdated(const std::string& repo) {
  common::ProcessResult r = git::Run(repo, {"log", "-1", "--format=%cd"}, /*combined=*/true);
  if (!r.status.ok()) {
    return common::Wrap(r.status, absl::StrFormat("get last updated time: %s, %s", r.output,
                                                  r.status.message()));
  }
  return git::ParseGitDefaultDate(absl::StripAsciiWhitespace(r.output));
}

// The author's commits on every ref, not only the current branch.
absl::StatusOr<uint32_t> CommitCount(const std::string& repo, const std::string& email) {
  common::ProcessResult r =
      git::Run(repo, {"rev-list", "--all", "--count", absl::StrCat("--author=", email)});
  if (!r.status.ok()) return r.status;
  return ParseUint32(absl::StripAsciiWhitespace(r.output));
}

// The number of calendar dates, each in its commit's own offset, with the author's commits
// on the current branch.
absl::StatusOr<size_t> ActiveDays(const std::string& repo, const std::string& email) {
  common::ProcessResult r =
      git::Run(repo, {"log", absl::StrCat("--author=", email), "--format=%cd"});
  if (!r.status.ok()) {
    return common::Wrap(
        r.status, absl::StrFormat("get spend time: %s, %s", r.output, r.status.message()));
  }
  std::set<std::string> dates;
  for (absl::string_view piece : absl::StrSplit(absl::StripAsciiWhitespace(r.output), '\n')) {
    piece = absl::StripAsciiWhitespace(piece);
    if (piece.empty()) continue;
    absl::StatusOr<git::GitDate> date = git::ParseGitDefaultDate(piece);
    if (!date.ok()) return date.status();
    dates.insert(absl::FormatTime("%Y-%m-%d", date->time, date->zone));
  }
  return dates.size();
}

}  // namespace

ProjectStatusService::ProjectStatusService(const common::Logger& logger, Clock clock,
                                           std::stop_token stop)
    : log_(logger.WithMessageKey("biz/projectstatus")),
      stop_(std::move(stop)),
      cache_(kCacheSize, kCacheTTL, std::move(clock)) {}

absl::StatusOr<std::optional<ProjectStatus>> ProjectStatusService::GetProjectStatus(
    const common::ContextPtr& /*ctx*/, const std::string& repo) {
  if (std::optional<ProjectStatus> cached = cache_.Get(repo)) return cached;
  absl::StatusOr<std::optional<ProjectStatus>> built = Build(repo);
  if (built.ok() && built->has_value()) cache_.Add(repo, **built);
  return built;
}

absl::StatusOr<std::optional<ProjectStatus>> ProjectStatusService::Build(
    const std::string& repo) {
  absl::StatusOr<git::GitDate> last_updated = LastUpdated(repo);
  if (!last_updated.ok()) return last_updated.status();

  // Between the git commands, a stopping daemon gives up (nothing is cached then).
  if (stop_.stop_requested()) return common::StoppingError();
  absl::StatusOr<std::string> email = git::GetAuthorEmail(repo);
  if (!email.ok()) return email.status();

  if (stop_.stop_requested()) return common::StoppingError();
  absl::StatusOr<uint32_t> commits = CommitCount(repo, *email);
  if (!commits.ok()) return commits.status();
  if (*commits == 0) return std::optional<ProjectStatus>();

  if (stop_.stop_requested()) return common::StoppingError();
  absl::StatusOr<size_t> days = ActiveDays(repo, *email);
  if (!days.ok()) return days.status();

  absl::StatusOr<uint64_t> size = du::ParallelDu(repo, stop_);
  if (!size.ok()) return common::Annotate("get storage size", size.status());

  absl::StatusOr<std::string> language = linecount::GetMajorLanguage(repo, log_, stop_);
  if (!language.ok()) return common::Annotate("get major language", language.status());

  return ProjectStatus{
      // A plain split, not a path's last element: "a/b/" names nothing.
      .Name = repo.substr(repo.rfind('/') + 1),
      .Path = repo,
      .SpendTime = static_cast<int64_t>(*days) * kHoursPerActiveDay,
      .Commits = *commits,
      .StorageInBytes = *size,
      .LastUpdated = *last_updated,
      .MajorLanguage = *std::move(language),
  };
}

absl::StatusOr<std::vector<ProjectStatus>> ProjectStatusService::GetProjectStatuses(
    const common::ContextPtr& ctx, const std::vector<std::string>& repos,
    const common::Logger& log) {
  // Each worker hands its result over one at a time (the channel's smallest queue); the
  // collecting thread alone touches `kept` until it has ended.
  common::Channel<std::optional<ProjectStatus>> results(1);
  std::vector<ProjectStatus> kept;
  std::jthread collector;
  try {
    collector = std::jthread([&results, &kept] {
      while (std::optional<std::optional<ProjectStatus>> result = results.Receive()) {
        if (result->has_value()) kept.push_back(*std::move(*result));
      }
    });
  } catch (const std::system_error& e) {
    return common::Error(
        absl::StrCat("get project statuses: ", common::ErrnoText(e.code().value())));
  }

  // At most kRepositorySlots repositories at once, taken in the order given.
  common::ForEachIndex(repos.size(), kRepositorySlots, [&](size_t i) {
    absl::StatusOr<std::optional<ProjectStatus>> status = GetProjectStatus(ctx, repos[i]);
    if (stop_.stop_requested()) {
      results.Send(std::nullopt);  // given up: the call fails below, with nothing to log
      return;
    }
    if (!status.ok()) {
      log.Error(absl::StrFormat("get project status, path %s, %s", repos[i],
                                status.status().message()));
      results.Send(std::nullopt);
      return;
    }
    results.Send(*std::move(status));
  }, stop_);
  results.Close();
  collector.join();
  if (stop_.stop_requested()) return common::StoppingError();

  std::sort(kept.begin(), kept.end(), [](const ProjectStatus& a, const ProjectStatus& b) {
    return a.LastUpdated.time > b.LastUpdated.time;
  });
  return kept;
}

}  // namespace orvald::biz
