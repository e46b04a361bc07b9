/*
 * Finds the Node.js versions that nvm manages, measures their folders and uninstalls one on
 * request. Discovery first probes whether nvm loads, then parses the text of a list run into
 * names, then measures the folder of each name below the home folder. A failure in the first two
 * steps gives an empty result and a debug line, while a failed measurement drops just that
 * version. Nothing is cached between calls, so each discovery starts bash again.
 */
#include "orvald/internal/sdkvm/nvm.h"

#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "common/home.h"
#include "common/path.h"
#include "common/process.h"
#include "common/quote.h"
#include "common/status.h"
#include "orvald/internal/sdkvm/uninstall.h"
#include "orvald/internal/du/parallel_du.h"

namespace orvald::sdkvm {
namespace {

// nvm is a shell function that exists only after nvm.sh has been sourced, hence bash -c. The
// scripts are fixed texts; anything variable goes in as a positional parameter.
constexpr char kProbeScript[] = ". ~/.nvm/nvm.sh && nvm";
constexpr char kListScript[] = ". ~/.nvm/nvm.sh && nvm list --no-colors --no-alias";
// The quotes around $1 stop bash from splitting a version at blanks or expanding a "*" in it.
constexpr char kUninstallScript[] = ". ~/.nvm/nvm.sh && nvm uninstall \"$1\"";
// $0 of the uninstall script: what bash names in its own error messages.
constexpr char kUninstallScriptName[] = "orvald-nvm-uninstall";

// The "&&" in the script makes a missing nvm.sh and a failing nvm function look alike: both end
// the run with an error.
bool nvmCommandExisted(const common::Logger& logger) {
  const common::ProcessResult run = common::RunProcess(
      {"bash", "-c", kProbeScript}, {.combine_stderr = true, .timeout = internal::kListTimeout});
  if (!run.status.ok()) {
    logger.Debug(absl::StrFormat("nvm command not found: %s, output: %s", run.status.message(),
                                 common::Quote(run.output)));
    return false;
  }
  return true;
}

// An empty result can mean a failed run or a list without versions; the debug line tells them
// apart.
std::vector<std::string> listNVMInstalledNodeJSs(const common::Logger& logger) {
  const common::ProcessResult run = common::RunProcess(
      {"bash", "-c", kListScript}, {.combine_stderr = true, .timeout = internal::kListTimeout});
  if (!run.status.ok()) {
    logger.Debug(absl::StrFormat("list nvm installed nodejs: %s, output: %s",
                                 run.status.message(), common::Quote(run.output)));
    return {};
  }
  return internal::ParseNVMList(run.output);
}

absl::StatusOr<int64_t> getNVMNodeJSUsedSpace(const std::string& version) {
  auto fail = [&version](const absl::Status& cause) {
    return common::Annotate(
        absl::StrFormat("get nvm nodejs %s used space", common::Quote(version)), cause);
  };
  absl::StatusOr<std::string> home = common::HomeDir();
  if (!home.ok()) return fail(home.status());
  absl::StatusOr<uint64_t> size =
      du::ParallelDu(common::JoinPath(common::JoinPath(*home, ".nvm/versions/node"), version));
  if (!size.ok()) return fail(size.status());
  return static_cast<int64_t>(*size);
}

}  // namespace

std::vector<NVMNodeJS> DiscoverNVMNodeJS(const common::Logger& logger) {
  std::vector<NVMNodeJS> versions;
  if (!nvmCommandExisted(logger)) return versions;
  for (const std::string& version : listNVMInstalledNodeJSs(logger)) {
    absl::StatusOr<int64_t> size = getNVMNodeJSUsedSpace(version);
    if (!size.ok()) {
      logger.Warn(absl::StrFormat("get nvm nodejs %s used space: %s", common::Quote(version),
                                  size.status().message()));
      // One version that cannot be measured must not cost the caller the others.
      continue;
    }
    versions.push_back({version, *size});
  }
  return versions;
}

// The version goes in twice: once for the option check and messages, once as the last command
// element. There bash makes it $1, because the script name before it takes $0.
absl::Status CleanNVMNodeJS(const common::Logger& logger,
                            const std::string& version) {
  return internal::Uninstall(logger, "nvm uninstall", "version", version,
                             {"bash", "-c", kUninstallScript, kUninstallScriptName, version});
}

namespace internal {

std::vector<std::string> ParseNVMList(const std::string& output) {
  std::vector<std::string> versions;
  for (absl::string_view line : absl::StrSplit(output, '\n')) {
    line = absl::StripAsciiWhitespace(line);
    // "->" marks the version in use, which nvm will not uninstall; "system" is a Node.js that
    // nvm did not install.
    if (line.empty() || absl::StartsWith(line, "->") || absl::StrContains(line, "system")) {
      continue;
    }
    // Removing the star can bare a blank, hence the second trim: "v18.17.0 *" becomes "v18.17.0 "
    // and then "v18.17.0".
    absl::ConsumeSuffix(&line, "*");
    versions.emplace_back(absl::StripAsciiWhitespace(line));
  }
  return versions;
}

}  // namespace internal

}  // namespace orvald::sdkvm
