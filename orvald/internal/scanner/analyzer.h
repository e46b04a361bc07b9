#ifndef ORVALD_INTERNAL_SCANNER_ANALYZER_H_
#define ORVALD_INTERNAL_SCANNER_ANALYZER_H_

// What the scanner learns about one project folder it has found: whether it is a git
// repository, which languages it holds, which of its folders can be reclaimed and how large
// they are, when it was last worked on, and whether reclaiming is suggested.
//
// The scanner makes one analyzer per project and asks its questions from one task at a time;
// many analyzers run at once for different projects and share nothing but the default logger
// and the line counter.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "common/logger.h"
#include "orvald/internal/git/commit_time.h"
#include "orvald/internal/scanner/reclaimable_kinds.h"

namespace orvald::scanner {

struct RecognizedProgrammingLanguage {
  std::string programming_language;  // as the line counter names it
  int64_t file_count = 0;
};

struct ReclaimableEntry {
  std::string path;  // the folder's full path
  uint64_t size_in_bytes = 0;
  std::string kind;  // the ReclaimableKind's name
};

// A commit time as the commit records it: the instant with the author's offset, so that it
// can be printed in that offset ("2024-01-02T03:04:05+05:30").
using CommitTime = git::CommitTime;

class SingleRepoProjectAnalyzer {
 public:
  using Clock = std::function<absl::Time()>;

  // `stop` is the daemon's: the line count and the folder sizes give up once it is requested.
  // `kinds` are the reclaimable folders looked for.
  SingleRepoProjectAnalyzer(std::string path, common::Logger logger, Clock now,
                            std::stop_token stop = {},
                            std::vector<const ReclaimableKind*> kinds = DefaultReclaimableKinds());

  // Whether the project holds a ".git" folder (a ".git" file, as linked work trees have, is
  // no repository here). A missing ".git" is false without error; any other failure to
  // examine it is returned.
  absl::StatusOr<bool> IsGitRepo();

  // One entry per language the line counter finds, in the counter's order, which is not
  // fixed. Fails only when the daemon is stopping (common::StoppingError()).
  absl::StatusOr<std::vector<RecognizedProgrammingLanguage>> RecognizedProgrammingLanguages();

  // The folders of the project's top level that the analyzer's kinds vouch for
  // (FindReclaimableFolders), with their sizes; by default "node_modules", then "target" when a
  // "Cargo.toml" file sits beside it. A size that cannot be measured is 0. Fails only when the
  // daemon is stopping (common::StoppingError()).
  absl::StatusOr<std::vector<ReclaimableEntry>> ReclaimableEntries();

  // The author time of the HEAD commit of the repository whose work tree is the project
  // folder. A success always carries a time; "no last update" is an error (no repository,
  // no commit yet, an unreadable object), with the git library's own text. Read from the
  // repository once per analyzer: later calls, SuggestedReclaim's included, answer the same.
  absl::StatusOr<CommitTime> LastUpdate();

  // True when more than 30 days have passed since LastUpdate (exactly 30 days, or a time in
  // the future, is false). LastUpdate's error is returned with false.
  absl::StatusOr<bool> SuggestedReclaim();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  common::Logger logger_;  // kept for the scanner's sake; the operations log nothing to it
  Clock now_;
  std::stop_token stop_;
  std::vector<const ReclaimableKind*> kinds_;
  std::optional<absl::StatusOr<CommitTime>> last_update_;  // once read
};

// An analyzer for the project at `path`, which is not checked. `logger` is the scanner's
// base logger; the analyzer derives its own with the message key "SingleRepoProjectAnalyzer".
// `now` is the clock SuggestedReclaim measures against; `stop` the daemon's stop.
std::unique_ptr<SingleRepoProjectAnalyzer> NewSingleRepoProjectAnalyzer(
    absl::string_view path, const common::Logger& logger,
    SingleRepoProjectAnalyzer::Clock now = absl::Now, std::stop_token stop = {},
    std::vector<const ReclaimableKind*> kinds = DefaultReclaimableKinds());

namespace internal {

// True when the status of `name` in the open folder `dir_fd` (fstatat, following links) can
// be read and says folder.
bool DirExisted(int dir_fd, const char* name);

// True when the status of `name` in the open folder `dir_fd` (fstatat, following links) can
// be read and says anything but a folder.
bool FileExisted(int dir_fd, const char* name);

// The size in bytes of a folder tree, walked in lexical order without following links: every
// entry that is not a folder counts with its own lstat size (a link counts as the link, hard
// links count each time they are met). A sub-folder that cannot be listed is passed over. When
// an entry's status cannot be read, or `dirpath` itself cannot be examined, the walk stops,
// the error ("lstat <path>: no such file or directory") goes to standard output as one line,
// and the result is 0. A requested `stop` ends the walk too, quietly, with 0.
uint64_t CalcDirSize(const std::string& dirpath, std::stop_token stop = {});

}  // namespace internal

}  // namespace orvald::scanner

#endif  // ORVALD_INTERNAL_SCANNER_ANALYZER_H_
