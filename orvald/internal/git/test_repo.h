#ifndef ORVALD_INTERNAL_GIT_TEST_REPO_H_
#define ORVALD_INTERNAL_GIT_TEST_REPO_H_

// Test helpers: real git repositories in temporary folders, with fixed dates.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/process.h"
#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"

namespace orvald::git::testing {

// The git tests' temporary folders are the shared ones.
using TempDir = common::testing::TempDir;

// Writes `text` to `path`, making the folders above it.
inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Keeps the machine's and the user's git configuration out of the tests.
inline void IsolateGitConfig() {
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
}

// A commit date `hours` before the start of the current hour, in the local zone. Whole hours
// keep a commit on the local day it is meant for (n x 24 hours ago is n days before today),
// and off the last minute of a day, which a day's window leaves out.
inline std::string HoursAgo(int hours) {
  const absl::Time hour = absl::FromUnixSeconds(absl::ToUnixSeconds(absl::Now()) / 3600 * 3600);
  return absl::FormatTime("%Y-%m-%d %H:%M:%S %z", hour - absl::Hours(hours),
                          absl::LocalTimeZone());
}

// Runs git in `dir`; the test fails when git does.
inline std::string RunGit(const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-C", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  common::ProcessResult r = common::RunProcess(argv, {.combine_stderr = true});
  EXPECT_TRUE(r.status.ok()) << "git " << args[0] << ": " << r.status << "\n" << r.output;
  return r.output;
}

// A repository at `path`, with user.email set to `email` unless it is empty.
class TestRepo {
 public:
  explicit TestRepo(std::string path, std::string email = "me@example.com")
      : path_(std::move(path)) {
    IsolateGitConfig();
    std::filesystem::create_directories(path_);
    RunGit(path_, {"init", "-q"});
    if (!email.empty()) RunGit(path_, {"config", "user.email", email});
    RunGit(path_, {"config", "user.name", "Tester"});
  }

  const std::string& path() const { return path_; }

  void Write(const std::string& rel, const std::string& text) const {
    WriteFile(path_ + "/" + rel, text);
  }
  void Add(const std::string& rel = ".") const { RunGit(path_, {"add", "-A", rel}); }

  // Commits everything with author and committer date `date` (any form git reads, for
  // example "2024-05-14 23:30:00 -0500"), as `author` when given. Returns the hash.
  std::string Commit(const std::string& date, const std::string& author = "") const {
    ::setenv("GIT_AUTHOR_DATE", date.c_str(), 1);
    ::setenv("GIT_COMMITTER_DATE", date.c_str(), 1);
    std::vector<std::string> args;
    if (!author.empty()) args = {"-c", "user.email=" + author};
    args.insert(args.end(), {"-c", "user.name=Tester", "commit", "-q", "--allow-empty", "-a",
                             "-m", "change"});
    Add();
    RunGit(path_, args);
    ::unsetenv("GIT_AUTHOR_DATE");
    ::unsetenv("GIT_COMMITTER_DATE");
    std::string head = RunGit(path_, {"rev-parse", "HEAD"});
    while (!head.empty() && head.back() == '\n') head.pop_back();
    return head;
  }

 private:
  std::string path_;
};

}  // namespace orvald::git::testing

#endif  // ORVALD_INTERNAL_GIT_TEST_REPO_H_
