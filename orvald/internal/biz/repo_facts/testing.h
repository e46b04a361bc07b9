#ifndef ORVALD_INTERNAL_BIZ_REPO_FACTS_TESTING_H_
#define ORVALD_INTERNAL_BIZ_REPO_FACTS_TESTING_H_

// Test-only: a stand-in "git" first on PATH that notes each run and hands it to the real one,
// so that a test can count the git commands a reading takes.

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "common/testing/scoped_env.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::repo_facts::testing {

class CountingGit {
 public:
  CountingGit() {
    const std::string script = dir_ / "git";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log() << "'\n"
                          << "exec /usr/bin/git \"$@\"\n";
    ::chmod(script.c_str(), 0755);
  }

  // Every run so far, its arguments joined by blanks.
  std::vector<std::string> Runs() const {
    std::ifstream in(log());
    std::stringstream text;
    text << in.rdbuf();
    return absl::StrSplit(text.str(), '\n', absl::SkipEmpty());
  }

  // How many runs so far had `words` among their arguments.
  int Count(const std::string& words) const {
    int n = 0;
    for (const std::string& run : Runs()) n += absl::StrContains(run, words) ? 1 : 0;
    return n;
  }

 private:
  std::string log() const { return dir_ / "runs.log"; }

  git::testing::TempDir dir_;
  common::testing::ScopedEnv path_{"PATH", absl::StrCat(dir_.path(), ":", ::getenv("PATH"))};
};

}  // namespace orvald::repo_facts::testing

#endif  // ORVALD_INTERNAL_BIZ_REPO_FACTS_TESTING_H_
