// insights_call ADDR [PROJECT] [--only=NAME]: times the five insight calls of a running daemon,
// each twice in a row (the first call, then the same call again at once), on one channel, in
// this order: GetProjectStatus, GetProjectStorageUsage, GetContributions, GetCodeStatistics
// and, when PROJECT (an absolute path) is given, GetProjectDetail of PROJECT. --only times the
// call of that name alone, so that it can be the first call a daemon answers.
//
// Prints one line per call: name, "first" or "again", milliseconds, and a figure of the
// answer, or "failed: CODE message" in its place. Each call may take up to two minutes, so
// that a slow call is measured rather than cut short. Exits 1 when a call failed, after
// trying all of them.
//
//   GetProjectStatus        first     1234.5 ms   95 projects, 31020 commits
//   GetProjectStatus        again        2.1 ms   95 projects, 31020 commits

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "grpcpp/grpcpp.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/projects.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(120);

// A call that fills in a short figure of its answer.
using Call = std::function<grpc::Status(grpc::ClientContext*, std::string* figure)>;

// Times `call` twice; false when either failed.
bool TimeTwice(const char* name, const Call& call) {
  bool ok = true;
  for (const char* round : {"first", "again"}) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + kDeadline);
    std::string figure;
    const absl::Time start = absl::Now();
    grpc::Status s = call(&ctx, &figure);
    const double ms = absl::ToDoubleMilliseconds(absl::Now() - start);
    if (!s.ok()) {
      figure = absl::StrCat("failed: ", s.error_code(), " ", s.error_message());
      ok = false;
    }
    std::printf("%-24s %-6s %10.1f ms   %s\n", name, round, ms, figure.c_str());
    std::fflush(stdout);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  if (argc > 1 && absl::StartsWith(argv[argc - 1], "--only=")) {
    only = argv[argc - 1] + std::strlen("--only=");
    --argc;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: insights_call ADDR [PROJECT] [--only=NAME]\n");
    return 2;
  }
  auto TimeTwice = [&only](const char* name, const Call& call) {
    return !only.empty() && only != name ? true : ::TimeTwice(name, call);
  };
  auto channel = grpc::CreateChannel(argv[1], grpc::InsecureChannelCredentials());
  auto status = orvald::v1::ProjectStatusService::NewStub(channel);
  auto contributions = orvald::v1::ContributionService::NewStub(channel);
  auto detail = orvald::v1::ProjectDetailService::NewStub(channel);

  bool ok = TimeTwice("GetProjectStatus", [&](grpc::ClientContext* ctx, std::string* figure) {
    orvald::v1::ProjectStatusResponse r;
    grpc::Status s = status->GetProjectStatus(ctx, {}, &r);
    int64_t commits = 0;
    for (const auto& p : r.projects()) commits += p.commits();
    *figure = absl::StrCat(r.projects_size(), " projects, ", commits, " commits");
    return s;
  });
  ok &= TimeTwice("GetProjectStorageUsage", [&](grpc::ClientContext* ctx, std::string* figure) {
    orvald::v1::GetProjectStorageUsageResponse r;
    grpc::Status s = status->GetProjectStorageUsage(ctx, {}, &r);
    uint64_t bytes = 0;
    for (const auto& u : r.used_storage_and_language()) bytes += u.storage_in_bytes();
    *figure = absl::StrCat(r.used_storage_and_language_size(), " languages, ", bytes >> 20,
                           " MiB (home: ", r.all_storage_in_bytes_in_home() >> 20, " MiB)");
    return s;
  });
  ok &= TimeTwice("GetContributions", [&](grpc::ClientContext* ctx, std::string* figure) {
    orvald::v1::GetContributionsResponse r;
    grpc::Status s = contributions->GetContributions(ctx, {}, &r);
    *figure = absl::StrCat(r.total_contributions(), " contributions, ",
                           r.contributions_this_week(), " this week, best day ",
                           r.best_day_date(), " with ", r.best_day_contributions());
    return s;
  });
  ok &= TimeTwice("GetCodeStatistics", [&](grpc::ClientContext* ctx, std::string* figure) {
    orvald::v1::CodeStatsResponse r;
    grpc::Status s = status->GetCodeStatistics(ctx, {}, &r);
    *figure = absl::StrCat(r.lines_of_code(), " lines of code, ", r.files_changed(),
                           " files changed in 7 days");
    return s;
  });
  if (argc == 3) {
    orvald::v1::GetProjectDetailRequest request;
    request.set_path(argv[2]);
    ok &= TimeTwice("GetProjectDetail", [&](grpc::ClientContext* ctx, std::string* figure) {
      orvald::v1::GetProjectDetailResponse r;
      grpc::Status s = detail->GetProjectDetail(ctx, request, &r);
      *figure = absl::StrCat(r.tracked_files_count(), " tracked files, ",
                             r.total_commits_by_author(), " commits by the user");
      return s;
    });
  }
  return ok ? 0 : 1;
}
