/*
 * Runs the same pipeline, ReadTree(), once for Load() and again for each reported change: list,
 * read, decode and merge file by file, then resolve placeholders over the whole. The first result
 * is kept for good in tree_, while reloads replace only current_. Reloads happen on the watch's
 * thread, so current_ has its own lock, separate from the one that orders Watch() and Close().
 */
#include "orvald/internal/conf/loader.h"

#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/path.h"
#include "common/read_file.h"
#include "common/status.h"
#include "orvald/internal/conf/decode.h"
#include "orvald/internal/conf/files.h"
#include "orvald/internal/conf/resolve.h"

namespace orvald::conf {
namespace {

using Json = nlohmann::json;

// Reads, merges and resolves everything `path` stands for. Logs each file read when `log`
// is given.
absl::StatusOr<Json> ReadTree(const std::string& path, const common::Logger* log) {
  absl::StatusOr<std::vector<File>> files = ListFiles(path);
  if (!files.ok()) return files.status();
  // One budget spans all files and the placeholders, and each reload starts with a fresh one.
  ExpansionBudget budget;
  Json merged = Json::object();
  for (const File& file : *files) {
    absl::StatusOr<std::string> text = common::ReadFile(file.path);
    if (!text.ok()) return text.status();
    std::string format = Extension(file.name);
    if (log != nullptr) log->Info(absl::StrCat("config loaded: ", file.name, " format: ", format));
    absl::StatusOr<Json> tree = Decode(file, format, *text, budget);
    if (!tree.ok()) return tree.status();
    Merge(merged, *tree);
  }
  return Resolve(merged, budget);
}

}  // namespace

absl::StatusOr<std::unique_ptr<Loader>> Loader::Load(std::string path, common::Logger log) {
  absl::StatusOr<Json> tree = ReadTree(path, &log);
  if (!tree.ok()) return tree.status();
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<Loader>(new Loader(std::move(path), std::move(log), *std::move(tree)));
}

Loader::Loader(std::string path, common::Logger log, nlohmann::json tree)
    : path_(std::move(path)), log_(std::move(log)), tree_(std::move(tree)), current_(tree_) {}

Loader::~Loader() { Close(); }

nlohmann::json Loader::Current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

absl::Status Loader::Watch() {
  std::lock_guard<std::mutex> lock(lifecycle_mu_);
  if (closed_) return common::Error("watch config: loader is closed");
  if (watch_ != nullptr) return common::Error("watch config: already watching");
  // Both callbacks hold a bare this, so the watch must end before the loader does; the destructor
  // sees to that through Close().
  absl::StatusOr<std::unique_ptr<platform::FileWatch>> watch = platform::FileWatch::Start(
      path_, [this](const platform::FileChanges& changes) { Changed(changes); },
      [this](absl::string_view cause) { log_.Error(absl::StrCat("watch config: ", cause)); });
  if (!watch.ok()) return watch.status();
  watch_ = *std::move(watch);
  return absl::OkStatus();
}

void Loader::Close() {
  std::lock_guard<std::mutex> lock(lifecycle_mu_);
  // Stays set, so a later Watch() is refused. A second Close() resets an empty pointer, which does
  // nothing.
  closed_ = true;
  watch_.reset();
}

void Loader::Changed(const platform::FileChanges& changes) {
  std::vector<std::string> changed = changes.names;
  // Events were lost: something may have changed.
  if (changes.lost && changed.empty()) changed.push_back(common::LastElement(path_));
  if (changed.empty()) return;

  for (const std::string& name : changed) log_.Info(absl::StrCat("config changed: ", name));
  // Reads without holding mu_, so Current() does not wait for file access; the lock covers only
  // the swap at the end.
  absl::StatusOr<Json> tree = ReadTree(path_, nullptr);
  if (!tree.ok()) {
    log_.Error(absl::StrCat("reload config: ", tree.status().message()));
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  current_ = *std::move(tree);
}

}  // namespace orvald::conf
