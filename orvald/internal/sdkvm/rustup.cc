#include "orvald/internal/sdkvm/rustup.h"

#include <mutex>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "common/path.h"
#include "common/process.h"
#include "common/quote.h"
#include "common/status.h"
#include "orvald/internal/sdkvm/uninstall.h"
#include "orvald/internal/du/parallel_du.h"

namespace orvald::sdkvm {
namespace {

constexpr absl::string_view kRustupHomePrefix = "rustup home:";

// std::mutex rather than absl::Mutex: the ThreadSanitizer build sees only the former (the
// distribution's Abseil is not instrumented). Both are constant-initialised, so callers from
// any thread at any time find them ready. The home is held by pointer so that nothing of it
// is destroyed at exit while another thread may still read it; only the test reset frees it.
std::mutex rustup_home_mu;
std::string* cached_rustup_home = nullptr;  // guarded by rustup_home_mu

bool rustupCommandExisted(const common::Logger& logger) {
  const common::ProcessResult run = common::RunProcess(
      {"rustup", "--version"}, {.combine_stderr = true, .timeout = internal::kListTimeout});
  if (!run.status.ok()) {
    logger.Debug(absl::StrFormat("rustup command not found: %s, combined output: %s",
                                 run.status.message(), run.output));
    return false;
  }
  return true;
}

std::vector<std::string> listRustupInstalledToolchains(const common::Logger& logger) {
  const common::ProcessResult run = common::RunProcess(
      {"rustup", "toolchain", "list"}, {.combine_stderr = true, .timeout = internal::kListTimeout});
  if (!run.status.ok()) {
    logger.Debug(absl::StrFormat("list rustup installed toolchains: %s, combined output: %s",
                                 run.status.message(), run.output));
    return {};
  }
  return internal::ParseToolchainList(run.output);
}

absl::StatusOr<int64_t> getRustupToolchainUsedSpace(const common::Logger& logger,
                                                    const std::string& name) {
  absl::StatusOr<std::string> home = getRustupHome(logger);
  if (!home.ok()) return common::Annotate("get rustup home", home.status());
  absl::StatusOr<uint64_t> size =
      du::ParallelDu(common::JoinPath(common::JoinPath(*home, "toolchains"), name));
  if (!size.ok()) return common::Annotate("parallel du", size.status());
  return static_cast<int64_t>(*size);
}

}  // namespace

absl::StatusOr<std::string> getRustupHome(const common::Logger& logger) {
  {
    std::lock_guard<std::mutex> lock(rustup_home_mu);
    if (cached_rustup_home != nullptr) return *cached_rustup_home;
  }
  // The lock is not held across the runs: concurrent first callers may each ask rustup, and
  // they all learn the same folder, so whichever stores first is as good as any.
  if (!rustupCommandExisted(logger)) return common::Error("rustup command not existed");
  const common::ProcessResult run = common::RunProcess(
      {"rustup", "show"}, {.combine_stderr = true, .timeout = internal::kListTimeout});
  if (!run.status.ok()) {
    return common::Wrap(run.status,
                        absl::StrFormat("execute rustup show: %s, combined output: %s",
                                        run.status.message(), run.output));
  }
  for (absl::string_view line : absl::StrSplit(run.output, '\n')) {
    if (!absl::StartsWith(line, kRustupHomePrefix)) continue;
    std::string home(absl::StripAsciiWhitespace(line.substr(kRustupHomePrefix.size())));
    std::lock_guard<std::mutex> lock(rustup_home_mu);
    if (cached_rustup_home == nullptr) cached_rustup_home = new std::string(std::move(home));
    return *cached_rustup_home;
  }
  return common::Error("rustup home not found");
}

std::vector<RustToolchain> DiscoverRustupToolchains(const common::Logger& logger) {
  std::vector<RustToolchain> toolchains;
  if (!rustupCommandExisted(logger)) return toolchains;
  for (const std::string& name : listRustupInstalledToolchains(logger)) {
    absl::StatusOr<int64_t> size = getRustupToolchainUsedSpace(logger, name);
    if (!size.ok()) {
      logger.Warn(absl::StrFormat("get rustup toolchain %s used space: %s", common::Quote(name),
                                  size.status().message()));
      continue;
    }
    toolchains.push_back({name, *size});
  }
  return toolchains;
}

absl::Status CleanRustupToolchain(const common::Logger& logger,
                                  const std::string& name) {
  return internal::Uninstall(logger, "rustup toolchain uninstall", "toolchain name", name,
                             {"rustup", "toolchain", "uninstall", name});
}

namespace internal {

std::vector<std::string> ParseToolchainList(const std::string& output) {
  std::vector<std::string> lines = absl::StrSplit(output, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::vector<std::string> names;
  names.reserve(lines.size());
  for (const std::string& line : lines) {
    // Only this exact marker goes; any other annotation stays part of the name.
    names.emplace_back(
        absl::StripAsciiWhitespace(absl::StrReplaceAll(line, {{"(default)", ""}})));
  }
  return names;
}

void ResetRustupHomeForTest() {
  std::lock_guard<std::mutex> lock(rustup_home_mu);
  delete cached_rustup_home;
  cached_rustup_home = nullptr;
}

}  // namespace internal

}  // namespace orvald::sdkvm
