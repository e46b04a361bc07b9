// orvalctl stats: contributions, code statistics, storage per language and the status of
// every project of the user, asked for side by side.

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/time/clock.h"
#include "fmt/core.h"
#include "orvald/v1/projects.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"
#include "orvalctl/commands.h"
#include "orvalctl/connection.h"
#include "orvalctl/format/table.h"
#include "orvalctl/format/text.h"
#include "orvalctl/interrupts.h"
#include "orvalctl/report.h"
#include "orvalctl/side_by_side.h"

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Align;
using format::Bytes;
using format::Count;

// The daemon goes through every repository of the user, running git many times.
constexpr absl::Duration kInsightTimeout = absl::Minutes(10);

// "+25.0 %" or "-3.5 %" against the earlier period; -1 is the daemon's "nothing to compare".
std::string Change(float percent, const std::string& against) {
  if (percent == -1.0f) return "nothing earlier to compare";
  // The sign is printed for rises as well: 12.34 against "the week before" gives "+12.3 % on the
  // week before".
  return absl::StrFormat("%+.1f %% on %s", percent, against);
}

std::string Section(bool color, const char* title) {
  return absl::StrCat(Paint(color, Color::kBold, title), "\n");
}

std::string Row(const char* label, const std::string& value) {
  // Padding each label to 16 columns lines the values up below one another.
  return absl::StrCat(format::Pad(label, 16), value, "\n");
}

}  // namespace

// Starts four calls together, waits for all of them, then prints either one JSON object or four
// text sections. A failed call costs only its own part of the output, but the exit status is then
// kExitFailed. A signal gives up the whole report, including answers that have already come.
int RunStats(Session& session) {
  auto contributions = v1::ContributionService::NewStub(session.channel);
  auto projects = v1::ProjectStatusService::NewStub(session.channel);
  // The stubs and responses are declared before `calls` and so outlive it: its destructor joins
  // threads that may still be writing to them.
  v1::GetContributionsResponse contrib;
  v1::CodeStatsResponse code;
  v1::GetProjectStorageUsageResponse storage;
  v1::ProjectStatusResponse status;
  // Set up before the calls start, so that Ctrl-C is already caught while they are being launched.
  Interrupts interrupts;
  // The order of this list fixes the indexes into the statuses further down; a call added or moved
  // here must be changed there too.
  SideBySide calls(
      {{"contributions",
        [&](grpc::ClientContext* ctx) {
          return contributions->GetContributions(ctx, {}, &contrib);
        }},
       {"code statistics",
        [&](grpc::ClientContext* ctx) { return projects->GetCodeStatistics(ctx, {}, &code); }},
       {"storage",
        [&](grpc::ClientContext* ctx) {
          return projects->GetProjectStorageUsage(ctx, {}, &storage);
        }},
       {"projects",
        [&](grpc::ClientContext* ctx) { return projects->GetProjectStatus(ctx, {}, &status); }}},
      kInsightTimeout);
  // The progress line needs a terminal on standard error, and it is left out for JSON.
  if (absl::Status s = AwaitCalls(calls, interrupts, session.term.stderr_tty && !session.json,
                                  absl::Now());
      !s.ok()) {
    // The kExitFailed that Fail returns is dropped on purpose, as an interrupted command has an
    // exit status of its own.
    Fail(s);
    return kExitInterrupted;
  }
  // Returns at once, because AwaitCalls has joined the threads; from here on the responses can be
  // read without a lock. The references below point into a vector that `calls` owns.
  const std::vector<grpc::Status>& statuses = calls.Join();
  const grpc::Status& contrib_status = statuses[0];
  const grpc::Status& code_status = statuses[1];
  const grpc::Status& storage_status = statuses[2];
  const grpc::Status& status_status = statuses[3];

  // Ties each method name to its status and answer, so that the list of failures and the JSON
  // output come from the same table. It holds references and must not outlive the locals they
  // name.
  struct Part {
    const char* method;
    const grpc::Status& status;
    const google::protobuf::Message& answer;
  };
  const Part parts[] = {{"GetContributions", contrib_status, contrib},
                        {"GetCodeStatistics", code_status, code},
                        {"GetProjectStorageUsage", storage_status, storage},
                        {"GetProjectStatus", status_status, status}};
  std::vector<std::pair<std::string, absl::Status>> failed;
  for (const Part& p : parts) {
    // Kept in the order of `parts`, which decides the overall code: if storage and projects both
    // fail, CallsFailed takes the code of storage.
    if (!p.status.ok()) failed.emplace_back(p.method, FromGrpc(p.status));
  }

  if (session.json) {
    nlohmann::json out = nlohmann::json::object();
    for (const Part& p : parts) {
      if (p.status.ok()) {
        out[p.method] = ToJsonValue(p.answer);
      } else {
        // A failed call keeps its key and holds {"error": {...}} where its answer would be, so a
        // script finds all four keys whatever happened.
        out[p.method] = ErrorJson(FromGrpc(p.status));
      }
    }
    // Adds one top-level "error" key beside the method keys; none of them has that name, so
    // nothing is overwritten.
    if (!failed.empty()) out.update(ErrorJson(CallsFailed(failed)));
    fmt::print("{}\n", out.dump(2));
    return failed.empty() ? kExitOk : kExitFailed;
  }

  const bool color = session.term.color;
  const int width = session.term.width;
  // Puts the reason where the section's rows would have been, so that the other sections still
  // appear.
  auto unavailable = [](const char* method, const grpc::Status& s) {
    return absl::StrCat("unavailable: ", CallError(method, s).message(), "\n");
  };
  // The text is gathered here and printed in one go at the end.
  std::string out = Section(color, "Contributions");
  if (contrib_status.ok()) {
    // A best day of 0 shows as "none", without a date; a count of 1 takes the singular "commit".
    absl::StrAppend(&out, Row("Last year", Count(contrib.total_contributions())),
                    Row("This week", Count(contrib.contributions_this_week())),
                    Row("Best day", contrib.best_day_contributions() == 0
                                        ? "none"
                                        : absl::StrCat(contrib.best_day_date(), ", ",
                                                       Count(contrib.best_day_contributions()),
                                                       contrib.best_day_contributions() == 1
                                                           ? " commit"
                                                           : " commits")));
  } else {
    absl::StrAppend(&out, unavailable("GetContributions", contrib_status));
  }

  absl::StrAppend(&out, "\n", Section(color, "Code"));
  if (code_status.ok()) {
    const auto& most = code.file_with_most_changes();
    // The path is cut in the middle to leave room on the line for the label and the change counts:
    // a width of 80 allows it 46 columns. An empty path means there is no such file and gives
    // "none".
    absl::StrAppend(
        &out,
        Row("Lines changed", absl::StrCat(Count(code.lines_of_code()), " in the last day (",
                                          Change(code.lines_of_code_change_percentage(),
                                                 code.date_of_last_commit()),
                                          ")")),
        Row("Files changed", absl::StrCat(Count(code.files_changed()), " in the last week (",
                                          Change(code.file_changed_change_percentage(),
                                                 "the week before"),
                                          ")")),
        Row("Most changed",
            most.file_path().empty()
                ? "none"
                : absl::StrCat(format::TruncateMiddle(most.file_path(), width - 34), " (+",
                               Count(most.insert_count()), " -", Count(most.delete_count()),
                               ")")));
  } else {
    absl::StrAppend(&out, unavailable("GetCodeStatistics", code_status));
  }

  absl::StrAppend(&out, "\n", Section(color, "Storage"));
  if (storage_status.ok()) {
    format::Table table({{"LANGUAGE"}, {"SIZE", Align::kRight}});
    for (const auto& s : storage.used_storage_and_language()) {
      table.AddRow({s.language().empty() ? "(none)" : s.language(), Bytes(s.storage_in_bytes())});
    }
    // The footer has a field of its own in the response; it is not the sum of the rows above.
    table.SetFooter({"home volume used", Bytes(storage.all_storage_in_bytes_in_home())});
    absl::StrAppend(&out, table.Render(width, color));
  } else {
    absl::StrAppend(&out, unavailable("GetProjectStorageUsage", storage_status));
  }

  absl::StrAppend(&out, "\n", Section(color, "Projects"));
  if (status_status.ok()) {
    // An empty list is a successful answer, so it gets a sentence instead of a table without rows,
    // and the exit status does not change.
    if (status.projects().empty()) {
      absl::StrAppend(&out, "no repositories with your commits\n");
    } else {
      // Taken once, so that the ages in all rows are measured from the same moment.
      const absl::Time now = absl::Now();
      format::Table table({{"PROJECT", Align::kLeft, true},
                           {"LANGUAGE"},
                           {"COMMITS", Align::kRight},
                           {"TIME", Align::kRight},
                           {"SIZE", Align::kRight},
                           {"LAST COMMIT"}});
      for (const auto& p : status.projects()) {
        // An empty language becomes "-" so that the cell is not blank. The time spent is shown as
        // the daemon's own text, while counts and sizes are formatted here.
        table.AddRow({Tilde(p.path()), p.major_language().empty() ? "-" : p.major_language(),
                      Count(p.commits()), p.spend_time(), Bytes(p.storage_in_bytes()),
                      AgeOf(p.last_updated_timestamp(), now)});
      }
      absl::StrAppend(&out, table.Render(width, color));
    }
  } else {
    absl::StrAppend(&out, unavailable("GetProjectStatus", status_status));
  }
  // Passed as an argument and not as the format string, since braces in a path or an error message
  // would be read as placeholders.
  fmt::print("{}", out);
  // Sections may have been printed in full and the status still be kExitFailed: one failed call is
  // enough.
  return failed.empty() ? kExitOk : kExitFailed;
}

}  // namespace orvalctl
