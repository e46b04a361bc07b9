#include "orvald/internal/linecount/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "common/list_folder.h"
#include "common/nul.h"
#include "common/open_folder.h"
#include "common/status.h"
#include "common/work_queue.h"
#include "orvald/internal/linecount/database.h"
#include "orvald/internal/linecount/ignore.h"

namespace orvald::linecount {
namespace {

constexpr const char* kIgnoreFiles[] = {".gitignore", ".ignore"};

bool IsPlainWord(const std::string& pattern) {
  return pattern.find_first_of("\\^$.|?*+()[]{}") == std::string::npos;
}

// A folder still to list, with the ignore files that apply in it.
struct Folder {
  common::PendingFolder folder;
  std::shared_ptr<const IgnoreChain> ignores;
};

struct FoundFile {
  std::string path;
  size_t name_offset;
  absl::Span<const Language* const> candidates;
};

// Files of one folder, visited together by one thread. The folder is held open while they
// wait: they are opened relative to it, which spares the kernel a lookup of the whole path for
// each.
struct Batch {
  std::shared_ptr<const common::OpenFolder> folder;
  std::vector<FoundFile> files;
};

// Enough files to make the hand-over cheap next to counting them, few enough that the
// threads share a large folder.
constexpr size_t kBatchFiles = 16;

// A piece of the walk: a folder to list or a batch of its files to count. Batches go first.
using Work = std::variant<Batch, Folder>;
using WorkQueue = common::WorkQueue<Work>;

std::string ReadSmallFile(int dir_fd, const char* name, int* err) {
  std::string text;
  int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *err = errno;
    return text;
  }
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *err = errno;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

class Walker {
 public:
  Walker(const WalkOptions& options, FileVisitor visit)
      : options_(options),
        visit_(visit),
        db_(Database::Get()),
        threads_(std::max(1, options.threads)) {}

  // Walks the folder `root`.
  void Run(const std::string& root) {
    queue_.Push(Folder{common::PendingFolder{root, nullptr}, std::make_shared<IgnoreChain>()});
    queue_.Run(
        threads_,
        [this](size_t worker, Work& work) {
          if (Batch* batch = std::get_if<Batch>(&work)) {
            VisitBatch(static_cast<int>(worker), *batch);
          } else {
            List(static_cast<int>(worker), std::get<Folder>(work));
          }
        },
        options_.stop);
  }

  // Visits the root file `path` when it is countable.
  void ConsiderRoot(std::string path) {
    SourceFileJob job;
    job.path = std::move(path);
    const size_t slash = job.path.rfind('/');
    job.name = absl::string_view(job.path).substr(slash + 1);
    job.candidates = db_.Candidates(job.name);
    if (job.candidates.empty()) return;
    // O_PATH: searching the folder is all it takes to open a file in it.
    const std::string parent = slash == 0 ? "/" : job.path.substr(0, slash);
    job.dir_fd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (job.dir_fd < 0) return;  // as unreadable as the file itself
    visit_(0, job);
    close(job.dir_fd);
  }

 private:
  void Report(absl::Status status) {
    if (options_.report) options_.report(status);
  }

  void VisitBatch(int worker, Batch& batch) {
    SourceFileJob job;
    for (FoundFile& f : batch.files) {
      if (options_.stop.stop_requested()) return;
      job = SourceFileJob();
      job.path = std::move(f.path);
      job.name = absl::string_view(job.path).substr(f.name_offset);
      job.dir_fd = batch.folder->fd();
      job.candidates = f.candidates;
      visit_(worker, job);
    }
  }

  // Lists `folder` on the thread numbered `worker`.
  void List(int worker, Folder& folder) {
    const std::string& dir = folder.folder.path;
    // The root is followed when it is a link; nothing below it is.
    const int dir_fd = folder.folder.Open(folder.folder.parent == nullptr ? 0 : O_NOFOLLOW);
    if (dir_fd < 0) {
      Report(common::Error(absl::StrCat(dir, ": ", common::ErrnoText(errno))));
      return;
    }
    auto open_folder = std::make_shared<const common::OpenFolder>(dir_fd);

    // This folder's ignore files apply to everything in it, so read them first.
    std::shared_ptr<const IgnoreChain> ignores = folder.ignores;
    for (const char* name : kIgnoreFiles) {
      struct stat st;
      if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      int err = 0;
      std::string text = ReadSmallFile(dir_fd, name, &err);
      if (err != 0) {
        Report(common::Error(absl::StrCat(dir, "/", name, ": ", common::ErrnoText(err))));
        continue;
      }
      auto chain = std::make_shared<IgnoreChain>(*ignores);
      chain->push_back(std::make_shared<IgnoreFile>(dir, text));
      ignores = std::move(chain);
    }

    Batch batch;
    // A few batches waiting keep every thread busy; beyond that the lister visits its own.
    auto hand_over = [&] {
      batch.folder = open_folder;
      Work work = std::move(batch);
      if (!queue_.TryPushFirst(work, 2 * static_cast<size_t>(threads_))) {
        VisitBatch(worker, std::get<Batch>(work));
      }
      batch = Batch();
    };
    std::string path;
    // Like readdir, an error part-way ends the listing quietly.
    (void)common::ForEachEntry(dir_fd, [&](const char* name, unsigned char type) {
      if (options_.stop.stop_requested()) return false;
      path.assign(dir);
      if (path.empty() || path.back() != '/') path.push_back('/');
      const size_t name_offset = path.size();
      path.append(name);
      const Exclusions& ex = *options_.exclusions;
      if (ex.Match(name) || ex.Match(path)) return true;

      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        if (!ignores->empty() && IsIgnored(*ignores, path, true)) return true;
        queue_.Push(Folder{{path, open_folder}, ignores});
        return true;
      }
      if (type != DT_REG) return true;  // links, devices, sockets, pipes
      if (!ignores->empty() && IsIgnored(*ignores, path, false)) return true;
      absl::Span<const Language* const> candidates = db_.Candidates(name);
      if (candidates.empty()) return true;
      if (batch.files.empty()) batch.files.reserve(kBatchFiles);
      batch.files.push_back({path, name_offset, candidates});
      if (batch.files.size() == kBatchFiles) hand_over();
      return true;
    });
    if (!batch.files.empty()) hand_over();
  }

  const WalkOptions& options_;
  const FileVisitor visit_;
  const Database& db_;
  const int threads_;
  // Newest first: the walk goes deep first, so the folders held open for the sub-folders still
  // queued stay about as many as the tree is deep (see common/open_folder.h); oldest first,
  // every folder of a level would be held open while the level below waits.
  WorkQueue queue_{WorkQueue::kNewestFirst};
};

}  // namespace

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) {
    if (IsPlainWord(p)) {
      words_.push_back(p);
    } else {
      regexes_.emplace_back(p, std::regex::ECMAScript | std::regex::optimize);
    }
  }
}

bool Exclusions::Match(absl::string_view text) const {
  for (const std::string& w : words_) {
    if (absl::StrContains(text, w)) return true;
  }
  for (const std::regex& r : regexes_) {
    if (std::regex_search(text.begin(), text.end(), r)) return true;
  }
  return false;
}

const Exclusions& DefaultExclusions() {
  static const Exclusions* ex = new Exclusions({"vendor", "node_modules", "third_party"});
  return *ex;
}

absl::Status Walk(const std::string& root, const WalkOptions& options, FileVisitor visit) {
  if (common::HoldsNul(root)) return common::NulError("stat", root);
  // The root is followed when it is a link; nothing below it is.
  struct stat st;
  if (stat(root.c_str(), &st) != 0) {
    return common::Error(absl::StrCat("stat ", root, ": ", common::ErrnoText(errno)));
  }
  Walker walker(options, visit);
  if (S_ISDIR(st.st_mode)) {
    walker.Run(root);
  } else if (S_ISREG(st.st_mode)) {
    const Exclusions& ex = *options.exclusions;
    absl::string_view name = absl::string_view(root).substr(root.rfind('/') + 1);
    if (!ex.Match(name) && !ex.Match(root)) walker.ConsiderRoot(root);
  }
  return absl::OkStatus();
}

}  // namespace orvald::linecount
