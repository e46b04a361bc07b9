/*
 * Keeps one JSON object on disk, with an entry per daemon address. Loading and saving both take
 * the place from RecordFile and the current content from LoadAll; a save sets one key in that
 * object and writes the whole of it back through a temporary file. A load turns missing or
 * malformed data into nullopt, while a save returns a status for the caller to report.
 */
#include "orvalctl/scan_record.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "absl/strings/str_cat.h"
#include "common/read_file.h"
#include "common/stable_hash.h"
#include "nlohmann/json.hpp"
#include "orvalctl/session.h"

namespace orvalctl {
namespace {

std::string RecordFile() {
  const char* state = getenv("XDG_STATE_HOME");
  // Only an absolute value counts, since a relative one would move the file with the working
  // folder. An empty value fails the same test and falls through to HOME.
  if (state != nullptr && state[0] == '/') return absl::StrCat(state, "/orvalctl/scans.json");
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return absl::StrCat(home, "/.local/state/orvalctl/scans.json");
  }
  // Both callers take the empty name to mean that there is no place for the file.
  return "";
}

nlohmann::json LoadAll(const std::string& file) {
  absl::StatusOr<std::string> text = common::ReadFile(file);
  if (!text.ok()) return nlohmann::json::object();
  // Without exceptions, broken text gives a discarded value; it is not an object, so it ends as an
  // empty object just as an unreadable file does.
  nlohmann::json all = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  return all.is_object() ? all : nlohmann::json::object();
}

}  // namespace

std::string ReportFingerprint(const orvald::v1::FetchScanReportResponse::ScanReport& report) {
  // The report has no maps, so its serialisation is the same wherever it is made.
  return common::StableHashHex(report.SerializeAsString());
}

std::optional<ScanRecord> LoadScanRecord(const std::string& addr) {
  const std::string file = RecordFile();
  if (file.empty()) return std::nullopt;
  const nlohmann::json all = LoadAll(file);
  const auto entry = all.find(addr);
  if (entry == all.end() || !entry->is_object()) return std::nullopt;
  // Gives "" for an absent key and for a value that is not a string, on which get<std::string>()
  // would throw.
  const auto text = [&](const char* key) -> std::string {
    const auto v = entry->find(key);
    return v != entry->end() && v->is_string() ? v->get<std::string>() : "";
  };
  const std::optional<absl::Time> finished = ParseTimestamp(text("finished"));
  if (!finished || text("root").empty() || text("fingerprint").empty()) return std::nullopt;
  return ScanRecord{text("root"), *finished, text("fingerprint")};
}

absl::Status SaveScanRecord(const std::string& addr, const ScanRecord& record) {
  const std::string file = RecordFile();
  if (file.empty()) return absl::FailedPreconditionError("no home folder to keep the scan in");
  const std::filesystem::path path(file);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return absl::UnavailableError(absl::StrCat(path.parent_path().string(), ": ", ec.message()));
  nlohmann::json all = LoadAll(file);
  // Written with the format ParseTimestamp reads, so the time survives the round trip.
  all[addr] = {{"root", record.root},
               {"finished", absl::FormatTime(absl::RFC3339_full, record.finished,
                                             absl::UTCTimeZone())},
               {"fingerprint", record.fingerprint}};
  // Written beside and renamed over, so that a reader never sees half a file.
  const std::string temporary = absl::StrCat(file, ".", getpid());
  {
    // The process id keeps two processes from writing the same temporary file. The enclosing block
    // closes the stream before the rename.
    std::ofstream out(temporary, std::ios::trunc);
    out << all.dump(2) << "\n";
    // A failed open shows up here too, because the stream stays in its failed state.
    if (!out.flush()) {
      std::filesystem::remove(temporary, ec);
      return absl::UnavailableError(absl::StrCat("cannot write ", temporary));
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return absl::UnavailableError(absl::StrCat("cannot write ", file));
  }
  return absl::OkStatus();
}

}  // namespace orvalctl
