#include "orvald/internal/git/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "common/nul.h"
#include "common/path.h"
#include "common/process.h"
#include "common/status.h"
#include "orvald/internal/git/config_files.h"
#include "orvald/internal/git/libgit2.h"
#include "orvald/internal/git/refs.h"
#include "orvald/internal/git/run.h"

namespace orvald::git {

namespace {

// user.email as the library reads the same files, in process. nullopt wherever its answer
// could differ from git's, or where it could wait for ever (a repository file that is a pipe):
// the environment steers git, the library cannot open the repository
// or read the setting, a repository keeps per-worktree settings, or a file uses a condition
// the library does not know ("hasconfig:").
std::optional<ConfiguredEmail> ReadUserEmailInProcess(const std::string& repo) {
  if (EnvironmentSteersGit() || !ReadStamp(repo).plain) return std::nullopt;
  internal::InitLibgit2();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, repo.c_str(), 0, nullptr) != 0) return std::nullopt;
  const internal::Repository r(raw);

  std::vector<std::string> files = UserConfigFiles();
  files.push_back(common::JoinPath(git_repository_commondir(r.get()), "config"));
  if (::access(common::JoinPath(git_repository_path(r.get()), "config.worktree").c_str(),
               F_OK) == 0) {
    return std::nullopt;
  }
  for (const std::string& file : files) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) continue;  // git reads no missing file either
    // A file that is not a small regular one is left to git, which is given a time limit.
    std::optional<std::string> text = ReadSmallFile(file, 1 << 20);
    if (!text || absl::StrContains(*text, "hasconfig")) return std::nullopt;
  }

  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, r.get()) != 0) return std::nullopt;
  const std::unique_ptr<git_config, void (*)(git_config*)> config(raw_config, git_config_free);
  const char* value = nullptr;
  const int rc = git_config_get_string(&value, config.get(), "user.email");
  ConfiguredEmail out;
  if (rc == GIT_ENOTFOUND) {
    out.email = common::Error("exit status 1");  // what git says of a setting not set
    return out;
  }
  if (rc != 0 || value == nullptr) return std::nullopt;
  out.output = absl::StrCat(value, "\n");
  out.email = std::string(absl::StripAsciiWhitespace(value));
  return out;
}

}  // namespace

ConfiguredEmail ReadUserEmail(const std::string& repo) {
  if (common::HoldsNul(repo)) return {common::NulError("repository", repo), ""};
  if (std::optional<ConfiguredEmail> in_process = ReadUserEmailInProcess(repo)) {
    return *std::move(in_process);
  }
  common::ProcessResult r = Run(repo, {"config", "--get", "user.email"}, /*combined=*/true);
  ConfiguredEmail out;
  if (r.status.ok()) {
    out.email = std::string(absl::StripAsciiWhitespace(r.output));
  } else {
    out.email = r.status;
  }
  out.output = std::move(r.output);
  return out;
}

NoHistory WhyNoHistory(const std::string& repo) {
  common::ProcessResult r =
      Run(repo, {"log", "-1", "--no-color", "--format=%H"}, /*combined=*/true);
  return NoHistory{r.status, std::move(r.output)};
}

absl::StatusOr<std::vector<std::string>> TrackedFiles(const std::string& repo) {
  common::ProcessResult r = Run(repo, {"ls-files", "-z"});
  if (!r.status.ok()) return r.status;
  return std::vector<std::string>(absl::StrSplit(r.output, '\0', absl::SkipEmpty()));
}

}  // namespace orvald::git
