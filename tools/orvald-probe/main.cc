// orvald-probe: runs one of the daemon's building blocks in process, for developers and
// benchmarks. Not shipped.
//
//   orvald-probe du PATH            total bytes of a tree (regular files, hard links once)
//   orvald-probe loc [--json] PATH  source line counts per language
//   orvald-probe repos ROOT         the git repositories discovery finds, one a line
//   orvald-probe analyze PATH       the project analyzer's answers for one folder, as JSON
//   orvald-probe dirsize PATH       the analyzer's sequential folder size (links not followed)

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "absl/strings/str_format.h"
#include "common/logger.h"
#include "orvald/internal/du/parallel_du.h"
#include "common/rfc3339.h"
#include "orvald/internal/git/discovery.h"
#include "orvald/internal/scanner/analyzer.h"
#include "orvald/internal/linecount/summary.h"

namespace {

constexpr char kUsage[] =
    "usage: orvald-probe du PATH\n"
    "       orvald-probe loc [--json] PATH\n"
    "       orvald-probe repos ROOT\n"
    "       orvald-probe analyze PATH\n"
    "       orvald-probe dirsize PATH\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Du(const std::string& path) {
  absl::StatusOr<uint64_t> total = orvald::du::ParallelDu(path);
  if (!total.ok()) {
    std::fprintf(stderr, "%s\n", std::string(total.status().message()).c_str());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(*total));
  return 0;
}

int Loc(const std::string& path, bool json) {
  auto summary = orvald::linecount::GetLanguageSummary(path, common::Logger::Default());
  if (!summary.ok()) {
    std::fprintf(stderr, "%s\n", std::string(summary.status().message()).c_str());
    return 1;
  }
  std::vector<orvald::linecount::LanguageSummaryEntry> entries = *std::move(summary);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : entries) {
      out.push_back({{"name", e.name},
                     {"files", e.files},
                     {"lines", e.lines},
                     {"code", e.code},
                     {"comment", e.comment},
                     {"blank", e.blank},
                     {"complexity", e.complexity},
                     {"bytes", e.bytes}});
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
  }
  std::string table = absl::StrFormat("%-24s %8s %10s %10s %10s %10s %10s %12s\n", "Language",
                                      "Files", "Lines", "Code", "Comment", "Blank",
                                      "Complexity", "Bytes");
  for (const auto& e : entries) {
    absl::StrAppendFormat(&table, "%-24s %8d %10d %10d %10d %10d %10d %12d\n", e.name, e.files,
                          e.lines, e.code, e.comment, e.blank, e.complexity, e.bytes);
  }
  std::fputs(table.c_str(), stdout);
  return 0;
}

int Repos(const std::string& root) {
  orvald::git::InitProcessValues();
  absl::StatusOr<orvald::git::RepoList> repos = orvald::git::DiscoveryGitRepositories(root);
  if (!repos.ok()) {
    std::fprintf(stderr, "%s\n", std::string(repos.status().message()).c_str());
    return 1;
  }
  for (const std::string& repo : **repos) std::printf("%s\n", repo.c_str());
  return 0;
}

// An answer, or {"error": text}.
template <typename T, typename F>
nlohmann::json Answer(const absl::StatusOr<T>& result, F to_json) {
  if (!result.ok()) return {{"error", std::string(result.status().message())}};
  return to_json(*result);
}

int Analyze(const std::string& path) {
  auto analyzer = orvald::scanner::NewSingleRepoProjectAnalyzer(path, common::Logger::Default());
  nlohmann::json out;
  out["path"] = path;
  out["is_git_repo"] = Answer(analyzer->IsGitRepo(), [](bool b) { return nlohmann::json(b); });
  out["languages"] = Answer(analyzer->RecognizedProgrammingLanguages(), [](const auto& list) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& l : list) {
      a.push_back({{"language", l.programming_language}, {"files", l.file_count}});
    }
    return a;
  });
  out["reclaimable"] = Answer(analyzer->ReclaimableEntries(), [](const auto& list) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& e : list) a.push_back({{"path", e.path}, {"bytes", e.size_in_bytes}});
    return a;
  });
  out["last_update"] = Answer(analyzer->LastUpdate(), [](const auto& t) {
    return nlohmann::json(common::FormatRfc3339Nano(t.time, t.zone()));
  });
  out["suggested_reclaim"] =
      Answer(analyzer->SuggestedReclaim(), [](bool b) { return nlohmann::json(b); });
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "du") return Du(args[1]);
  if (args.size() == 2 && args[0] == "loc") return Loc(args[1], false);
  if (args.size() == 3 && args[0] == "loc" && args[1] == "--json") return Loc(args[2], true);
  if (args.size() == 2 && args[0] == "repos") return Repos(args[1]);
  if (args.size() == 2 && args[0] == "analyze") return Analyze(args[1]);
  if (args.size() == 2 && args[0] == "dirsize") {
    std::printf("%llu\n", static_cast<unsigned long long>(
                              orvald::scanner::internal::CalcDirSize(args[1])));
    return 0;
  }
  return Usage();
}
