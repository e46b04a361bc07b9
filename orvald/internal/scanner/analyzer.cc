/*
 * Answers the questions about one project folder, each by a call into another part of the program:
 * the line counter, the folder sizer, the git reader or, for the repository check, stat itself.
 * ReclaimableEntries finds the folders first and then sizes them one by one through CalcDirSize,
 * while SuggestedReclaim builds on LastUpdate, whose first answer is kept in last_update_. The
 * stop token travels into the counting and the sizing. The methods take no lock, so one analyzer
 * must not be used by two threads at once.
 */
#include "orvald/internal/scanner/analyzer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "common/path.h"
#include "common/status.h"
#include "common/stop.h"
#include "orvald/internal/du/tree_size.h"
#include "orvald/internal/git/head_commit.h"
#include "orvald/internal/linecount/summary.h"

namespace orvald::scanner {
namespace {

// Reclaiming is suggested once a project has been left alone for longer than this.
constexpr absl::Duration kIdleBeforeReclaim = absl::Seconds(30 * 24 * 60 * 60);

std::string PathErrorText(absl::string_view op, absl::string_view path, int err) {
  return std::string(common::PathError(op, path, err).message());
}

}  // namespace

namespace internal {

bool DirExisted(int dir_fd, const char* name) {
  struct stat st;
  return fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Not the opposite of DirExisted: for a missing name or a dangling link both are false.
bool FileExisted(int dir_fd, const char* name) {
  struct stat st;
  return fstatat(dir_fd, name, &st, 0) == 0 && !S_ISDIR(st.st_mode);
}

uint64_t CalcDirSize(const std::string& dirpath, std::stop_token stop) {
  absl::StatusOr<uint64_t> size =
      du::TreeSize(dirpath, du::SizePolicy::kStopAtFirstError, stop);
  // Looked at before the error, so that a walk cut short by a stop prints no line, whatever
  // TreeSize returned for it.
  if (stop.stop_requested()) return 0;
  if (!size.ok()) {
    // Standard output, not the logger: a size problem is no error of the analyzer's, and the
    // line is written whole so that concurrent walks do not interleave.
    const std::string line = absl::StrCat(size.status().message(), "\n");
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  return *size;
}

}  // namespace internal

SingleRepoProjectAnalyzer::SingleRepoProjectAnalyzer(std::string path, common::Logger logger,
                                                     Clock now, std::stop_token stop,
                                                     std::vector<const ReclaimableKind*> kinds)
    : path_(std::move(path)),
      logger_(std::move(logger)),
      now_(std::move(now)),
      stop_(std::move(stop)),
      kinds_(std::move(kinds)) {}

std::unique_ptr<SingleRepoProjectAnalyzer> NewSingleRepoProjectAnalyzer(
    absl::string_view path, const common::Logger& logger, SingleRepoProjectAnalyzer::Clock now,
    std::stop_token stop, std::vector<const ReclaimableKind*> kinds) {
  return std::make_unique<SingleRepoProjectAnalyzer>(
      std::string(path), logger.WithMessageKey("SingleRepoProjectAnalyzer"), std::move(now),
      std::move(stop), std::move(kinds));
}

absl::StatusOr<bool> SingleRepoProjectAnalyzer::IsGitRepo() {
  const std::string dotgit = common::JoinPath(path_, ".git");
  struct stat st;
  if (stat(dotgit.c_str(), &st) != 0) {
    // Kept at once, as building the message could change errno.
    const int err = errno;
    // A project path that is itself a file gives ENOTDIR, not ENOENT, and so ends in the error
    // below.
    if (err == ENOENT) return false;
    return common::Error(PathErrorText("stat", dotgit, err));
  }
  return S_ISDIR(st.st_mode);
}

absl::StatusOr<std::vector<RecognizedProgrammingLanguage>>
SingleRepoProjectAnalyzer::RecognizedProgrammingLanguages() {
  // The line counter logs what it passes over; that goes to the process's default logger,
  // not to the scanner's.
  const common::Logger log = common::Logger::Default().WithMessageKey("scanner/analyzer");
  std::vector<RecognizedProgrammingLanguage> languages;
  absl::StatusOr<std::vector<linecount::LanguageSummaryEntry>> summary =
      linecount::GetLanguageSummary(path_, log, stop_);
  if (!summary.ok()) return summary.status();  // stopped
  languages.reserve(summary->size());
  for (const linecount::LanguageSummaryEntry& entry : *summary) {
    languages.push_back({entry.name, entry.files});
  }
  return languages;
}

absl::StatusOr<std::vector<ReclaimableEntry>> SingleRepoProjectAnalyzer::ReclaimableEntries() {
  std::vector<ReclaimableEntry> entries;
  for (ReclaimableFolder& folder : FindReclaimableFolders(path_, kinds_)) {
    // Measured before the next statement moves the path away.
    const uint64_t size = internal::CalcDirSize(folder.path, stop_);
    entries.push_back({std::move(folder.path), size, folder.kind});
  }
  // After a stop CalcDirSize gives 0 for the folders still to come, which a caller could not tell
  // from empty ones, so the whole list is dropped.
  if (stop_.stop_requested()) return common::StoppingError();
  return entries;
}

absl::StatusOr<CommitTime> SingleRepoProjectAnalyzer::LastUpdate() {
  // An error fills the optional as well, so a repository that gains its first commit later still
  // gets the old error from this analyzer.
  if (!last_update_.has_value()) last_update_ = git::HeadAuthorTime(path_);
  return *last_update_;
}

absl::StatusOr<bool> SingleRepoProjectAnalyzer::SuggestedReclaim() {
  absl::StatusOr<CommitTime> last = LastUpdate();
  if (!last.ok()) return last.status();
  // Two instants are subtracted, so the author's offset plays no part.
  return now_() - last->time > kIdleBeforeReclaim;
}

}  // namespace orvald::scanner
