#include "orvald/internal/linecount/summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "absl/functional/function_ref.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "common/processors.h"
#include "common/stop.h"
#include "orvald/internal/linecount/database.h"
#include "orvald/internal/linecount/detect.h"
#include "orvald/internal/linecount/walk.h"

namespace orvald::linecount {
namespace {

// The threads that walk and count. Counting from the page cache keeps a processor busy; a few
// more threads than processors keep them busy while some wait for the disk.
const int kWorkers = 2 * static_cast<int>(common::Processors());

// The "#!" line is looked for in this much of a file.
constexpr size_t kShebangBytes = 200;

// A worker's read buffer: grows to the largest file it has read and is reused for every
// file, without clearing.
class ReadBuffer {
 public:
  // Reads the whole of `job`'s file and sets job->size and job->content (valid until the next
  // call). Once the first `head_size` bytes are in (or the whole file, when it is shorter),
  // asks `wanted` about them and stops reading when it says no. False when the file cannot be
  // read, is no regular file or is not wanted.
  bool Read(SourceFileJob* job, size_t head_size,
            absl::FunctionRef<bool(absl::string_view head)> wanted) {
    int fd = openat(job->dir_fd, job->name.data(),
                    O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return false;
    }
    job->size = st.st_size;
    const size_t expected = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
    Reserve(std::min(expected, head_size) + 1, 0);  // the rest only once the head is wanted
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
        Reserve(expected + 1, used);
      }
      if (used == capacity_) Reserve(capacity_ * 2, used);
      const size_t room = capacity_ - used;
      ssize_t n = read(fd, data_.get() + used, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      used += static_cast<size_t>(n);
      // A file that gives less than the room offered, once it has given all it said it
      // holds, has ended: that spares asking again only to hear so. (A file that says it is
      // empty may be a lie of the kernel's, as in /proc: it is read to the end.)
      if (static_cast<size_t>(n) < room && expected > 0 && used >= expected) break;
    }
    close(fd);
    job->content = absl::string_view(data_.get(), used);
    if (ok && !asked) ok = wanted(job->content.substr(0, head_size));
    return ok;
  }

 private:
  // Room for `size` bytes, keeping the first `used`. Grows at least twofold, so that a
  // worker meeting ever larger files does not move and fault in its buffer over and over.
  void Reserve(size_t size, size_t used) {
    if (size <= capacity_) return;
    size = std::max({size, 2 * capacity_, size_t{64} << 10});
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    if (used > 0) std::memcpy(bigger.get(), data_.get(), used);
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

// What one worker reads with and sums into; only that worker touches it until the walk ends.
// Workers sit in one array: each on cache lines of its own.
struct alignas(64) Worker {
  ReadBuffer buffer;
  absl::flat_hash_map<const Language*, LanguageSummaryEntry> sums;

  void Visit(SourceFileJob& job) {
    // Binary files, and files known only by a "#!" line they lack, are never summed: their
    // first bytes decide, so a large one is not read through.
    const bool shebang_only =
        job.candidates.size() == 1 && job.candidates[0] == &ShebangMarker();
    auto wanted = [&](absl::string_view head) {
      if (std::memchr(head.data(), 0, std::min(head.size(), kBinaryWindow)) != nullptr) {
        return false;
      }
      return !shebang_only || DetectShebang(head.substr(0, kShebangBytes)).ok();
    };
    if (!buffer.Read(&job, kBinaryWindow, wanted)) return;
    if (!ProcessFile(job)) return;
    LanguageSummaryEntry& e = sums[job.language];
    e.bytes += job.size;
    e.lines += job.counts.lines;
    e.code += job.counts.code;
    e.comment += job.counts.comment;
    e.blank += job.counts.blank;
    e.complexity += job.counts.complexity;
    e.files += 1;
  }
};

}  // namespace

absl::StatusOr<std::vector<LanguageSummaryEntry>> GetLanguageSummary(absl::string_view path,
                                                                     const common::Logger& log,
                                                                     std::stop_token stop) {
  std::vector<Worker> workers(kWorkers);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::string(path), ec);
  if (ec) {
    log.Warn(absl::StrCat("failed to get absolute path of ", path, ": ", ec.message()));
  } else {
    WalkOptions options;
    options.threads = kWorkers;
    options.report = [&log](const absl::Status& s) { log.Warn(s.message()); };
    options.stop = stop;
    absl::Status s = Walk(absolute.lexically_normal().string(), options,
                          [&](int worker, SourceFileJob& job) { workers[worker].Visit(job); });
    if (!s.ok()) log.Warn(absl::StrCat("failed to walk ", path, ": ", s.message()));
  }
  if (stop.stop_requested()) return common::StoppingError();

  // The workers' sums per language, under the language's name.
  absl::flat_hash_map<std::string, LanguageSummaryEntry> by_name;
  for (const Worker& w : workers) {
    for (const auto& [language, sum] : w.sums) {
      LanguageSummaryEntry& e = by_name[language->name];
      if (e.files == 0) e.name = language->name;
      e.bytes += sum.bytes;
      e.lines += sum.lines;
      e.code += sum.code;
      e.comment += sum.comment;
      e.blank += sum.blank;
      e.complexity += sum.complexity;
      e.files += sum.files;
    }
  }

  std::vector<LanguageSummaryEntry> summary;
  summary.reserve(by_name.size());
  for (auto& [name, entry] : by_name) summary.push_back(std::move(entry));
  return summary;
}

absl::StatusOr<std::string> GetMajorLanguage(absl::string_view path, const common::Logger& log,
                                             std::stop_token stop) {
  absl::StatusOr<std::vector<LanguageSummaryEntry>> summary = GetLanguageSummary(path, log, stop);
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
