#include "orvald/internal/linecount/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <filesystem>
#include <system_error>
#include <thread>

#include "absl/functional/function_ref.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "common/channel.h"
#include "orvald/internal/linecount/database.h"
#include "orvald/internal/linecount/detect.h"
#include "orvald/internal/linecount/walk.h"

namespace orvald::linecount {
namespace {

int Processors() { return std::max(1u, std::thread::hardware_concurrency()); }

// Pipeline sizes, fixed from the processor count.
const int kFileListQueueSize = Processors();
const int kFileProcessJobWorkers = 4 * Processors();
const int kFileSummaryJobQueueSize = Processors();

// The "#!" line is looked for in this much of a file.
constexpr size_t kShebangBytes = 200;

// A worker's read buffer: grows to the largest file it has read and is reused for every
// file, without clearing.
class ReadBuffer {
 public:
  // Reads the whole file; the view is valid until the next call. Once the first
  // `head_size` bytes are in (or the whole file, when it is shorter), asks `wanted` about them
  // and stops reading when it says no. False when the file cannot be read or is not wanted.
  bool Read(const std::string& path, int64_t size_hint, size_t head_size,
            absl::FunctionRef<bool(absl::string_view head)> wanted, absl::string_view* content) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const size_t expected = static_cast<size_t>(std::max<int64_t>(size_hint, 0));
    Reserve(std::min(expected, head_size) + 1);  // the rest only once the head is wanted
    size_t used = 0;
    bool ok = true;
    bool asked = false;
    for (;;) {
      if (!asked && used >= head_size) {
        asked = true;
        if (!wanted(absl::string_view(data_.get(), head_size))) {
          ok = false;
          break;
        }
        Reserve(expected + 1);
      }
      if (used == capacity_) Reserve(capacity_ * 2);
      ssize_t n = read(fd, data_.get() + used, capacity_ - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    close(fd);
    *content = absl::string_view(data_.get(), used);
    if (ok && !asked) ok = wanted(*content);
    return ok;
  }

 private:
  void Reserve(size_t size) {
    if (size <= capacity_) return;
    size = std::max<size_t>(size, 64 << 10);
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    // Only ever called before or while reading a file: keep what was read of it.
    if (capacity_ > 0) std::memcpy(bigger.get(), data_.get(), capacity_);
    data_ = std::move(bigger);
    capacity_ = size;
  }

  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
};

// Decides the job's language and counts it. False: the job is not summed.
bool ProcessFile(SourceFileJob& job) {
  const Database& db = Database::Get();
  job.language = ChooseLanguage(job.candidates, job.content);
  if (job.language == nullptr) return false;
  if (job.language == &ShebangMarker()) {
    absl::StatusOr<const Language*> lang = DetectShebang(job.content.substr(0, kShebangBytes));
    if (!lang.ok()) return false;
    job.language = *lang;
  }
  job.counts = Count(db.Features(*job.language), job.content);
  return !job.counts.binary;
}

}  // namespace

absl::StatusOr<std::vector<LanguageSummaryEntry>> GetLanguageSummary(absl::string_view path,
                                                                     const common::Logger& log) {
  common::Channel<SourceFileJob> files(kFileListQueueSize);
  common::Channel<SourceFileJob> counted(kFileSummaryJobQueueSize);

  std::jthread walker([&] {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::string(path), ec);
    if (ec) {
      log.Warn(absl::StrCat("failed to get absolute path of ", path, ": ", ec.message()));
    } else {
      WalkOptions options;
      options.threads = Processors();
      options.report = [&log](const absl::Status& s) { log.Warn(s.message()); };
      if (absl::Status s = Walk(absolute.lexically_normal().string(), files, options); !s.ok()) {
        log.Warn(absl::StrCat("failed to walk ", path, ": ", s.message()));
      }
    }
    files.Close();
  });

  std::vector<std::jthread> workers;
  workers.reserve(kFileProcessJobWorkers);
  for (int i = 0; i < kFileProcessJobWorkers; ++i) {
    workers.emplace_back([&] {
      ReadBuffer buffer;  // this worker's, reused for every file
      while (std::optional<SourceFileJob> job = files.Receive()) {
        // Binary files, and files known only by a "#!" line they lack, are never summed:
        // their first bytes decide, so a large one is not read through.
        const bool shebang_only =
            job->candidates.size() == 1 && job->candidates[0] == &ShebangMarker();
        auto wanted = [&](absl::string_view head) {
          if (std::memchr(head.data(), 0, std::min(head.size(), kBinaryWindow)) != nullptr) {
            return false;
          }
          return !shebang_only || DetectShebang(head.substr(0, kShebangBytes)).ok();
        };
        if (!buffer.Read(job->path, job->size, kBinaryWindow, wanted, &job->content)) continue;
        if (!ProcessFile(*job)) continue;
        job->content = {};  // the buffer is about to hold the next file
        counted.Send(*std::move(job));
      }
    });
  }
  std::jthread closer([&] {
    for (std::jthread& w : workers) w.join();
    counted.Close();
  });

  absl::flat_hash_map<std::string, LanguageSummaryEntry> by_name;
  while (std::optional<SourceFileJob> job = counted.Receive()) {
    LanguageSummaryEntry& e = by_name[job->language->name];
    if (e.files == 0) e.name = job->language->name;
    e.bytes += job->size;
    e.lines += job->counts.lines;
    e.code += job->counts.code;
    e.comment += job->counts.comment;
    e.blank += job->counts.blank;
    e.complexity += job->counts.complexity;
    e.files += 1;
  }
  closer.join();
  walker.join();

  std::vector<LanguageSummaryEntry> summary;
  summary.reserve(by_name.size());
  for (auto& [name, entry] : by_name) summary.push_back(std::move(entry));
  return summary;
}

absl::StatusOr<std::string> GetMajorLanguage(absl::string_view path, const common::Logger& log) {
  absl::StatusOr<std::vector<LanguageSummaryEntry>> summary = GetLanguageSummary(path, log);
  if (!summary.ok()) return summary.status();
  std::string best;
  int64_t best_files = 0;
  for (const LanguageSummaryEntry& e : *summary) {
    if (e.files > best_files) {
      best = e.name;
      best_files = e.files;
    }
  }
  return best;
}

}  // namespace orvald::linecount
