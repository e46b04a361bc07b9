#ifndef TESTS_E2E_DAEMON_PROCESS_H_
#define TESTS_E2E_DAEMON_PROCESS_H_

// Runs a program of the project as a child process for end-to-end tests: standard output and
// error go to files in a temporary folder, which the test reads while the child runs.

#include <sys/types.h>

#include <string>
#include <vector>

#include "absl/time/time.h"
#include "common/testing/temp_dir.h"

namespace e2e {

// The end-to-end tests' temporary folders are the shared ones.
using TempDir = common::testing::TempDir;

class ChildProcess {
 public:
  // Starts `argv` in `dir` with the current environment, where each "NAME=value" of `env`
  // replaces or adds a variable; standard input reads `input`, then its end.
  ChildProcess(std::vector<std::string> argv, const std::string& dir,
               const std::vector<std::string>& env = {}, const std::string& input = "");
  ~ChildProcess();  // kills and reaps the child if it still runs

  std::string Stdout() const;
  std::string Stderr() const;

  // Waits until standard output holds `text`; returns the whole line holding it, or "" when
  // the child ended or `timeout` passed first.
  std::string WaitForLine(const std::string& text, absl::Duration timeout) const;

  void Signal(int sig) const;

  // Waits for the child to end and returns its exit status (128 + signal if killed);
  // -1 when it did not end within `timeout`.
  int Wait(absl::Duration timeout = absl::Seconds(30));

 private:
  TempDir out_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace e2e

#endif  // TESTS_E2E_DAEMON_PROCESS_H_
