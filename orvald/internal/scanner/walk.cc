#include "orvald/internal/scanner/walk.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "absl/strings/str_cat.h"
#include "common/list_folder.h"
#include "common/open_folder.h"
#include "common/path.h"
#include "common/work_queue.h"
#include "orvald/internal/scanner/analyzer.h"

namespace orvald::scanner::internal {
namespace {

// Whether an entry of this kind can be a folder once links are followed. Entries that cannot
// are not stepped into: their step would end at the status check anyway.
bool MayBeFolder(unsigned char type) {
  return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
}

// A folder on the way from the root to a queued path, as the status call saw it. Links are
// followed, so a link to a folder above it would send the walk round in circles; a folder
// met again among its own ancestors is not walked a second time.
struct Ancestor {
  dev_t dev;
  ino_t ino;
  std::shared_ptr<const Ancestor> parent;
};

struct WorkItem {
  common::PendingFolder folder;
  std::shared_ptr<const Ancestor> ancestors;  // the folders it was reached through
};

bool IsAncestor(const Ancestor* a, const struct stat& st) {
  for (; a != nullptr; a = a->parent.get()) {
    if (a->dev == st.st_dev && a->ino == st.st_ino) return true;
  }
  return false;
}

using WorkQueue = common::WorkQueue<WorkItem>;

// The folder step for one folder. Queues the sub-folders to walk next.
void Step(size_t worker, WorkItem& item, const WalkOptions& options, ScanProgress& progress,
          OnProject found, WorkQueue& queue) {
  Slot slot(*options.limit);
  if (options.stop.stop_requested()) return;

  const std::string& path = item.folder.path;
  // Links are followed, the root's and those met below it alike.
  const int fd = item.folder.Open(0);
  if (fd < 0) return;
  auto folder = std::make_shared<const common::OpenFolder>(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || IsAncestor(item.ancestors.get(), st)) return;
  std::vector<common::FolderEntry> entries;
  if (common::ListOpenFolder(fd, &entries) != 0 || entries.empty()) return;

  progress.AddScannedFiles(worker, entries.size());
  progress.NoteCurrentFile(path);

  const SkipRules& skip = *options.skip;
  if (skip.Skips(path)) return;

  DetectedProject project = Recognise(fd, entries);
  slot.Release();
  if (project.with_git || !project.recognized_programming_languages.empty()) {
    folder.reset();  // the project's analysis may run right here, long after
    project.path = path;
    found(std::move(project));
    return;
  }

  const std::string clean = common::JoinPath(path, ".");
  auto self = std::make_shared<const Ancestor>(Ancestor{st.st_dev, st.st_ino, item.ancestors});
  for (const common::FolderEntry& e : entries) {
    if (MayBeFolder(e.type)) queue.Push(WorkItem{{common::JoinPath(clean, e.name), folder}, self});
  }
}

}  // namespace

const std::vector<Marker>& Markers() {
  static const std::vector<Marker>* const markers = new std::vector<Marker>{
      {"Cargo.toml", {"Rust"}},
      {"package.json", {"JavaScript"}},
      {"tsconfig.json", {"TypeScript"}},
      {"go.mod", {"Go"}},
      {"pom.xml", {"Java", "Maven"}},
      {"build.gradle", {"Java", "Gradle"}},
      {"build.gradle.kts", {"Java", "Gradle"}},
      {"build.sbt", {"Scala", "SBT"}},
      {"requirements.txt", {"Python"}},
  };
  return *markers;
}

DetectedProject Recognise(int dir_fd, absl::Span<const common::FolderEntry> entries) {
  // Every folder of the walk is recognised: the listing at hand saves a status call per
  // marker (ten a folder), and a status call is only needed where the type says too little.
  const std::vector<Marker>& markers = Markers();
  std::vector<bool> present(markers.size(), false);
  DetectedProject project;
  for (const common::FolderEntry& e : entries) {
    const bool followed = e.type == DT_LNK || e.type == DT_UNKNOWN;
    if (e.name == ".git") {
      project.with_git = followed ? DirExisted(dir_fd, ".git") : e.type == DT_DIR;
      continue;
    }
    for (size_t i = 0; i < markers.size(); ++i) {
      if (e.name != markers[i].file) continue;
      present[i] = followed ? FileExisted(dir_fd, markers[i].file) : e.type != DT_DIR;
      break;
    }
  }
  std::vector<std::string>& languages = project.recognized_programming_languages;
  for (size_t i = 0; i < markers.size(); ++i) {
    if (!present[i]) continue;
    for (const char* language : markers[i].languages) {
      if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
        languages.emplace_back(language);
      }
    }
  }
  return project;
}

void walkthrough(const std::string& root, const WalkOptions& options, ScanProgress& progress,
                 OnProject found) {
  // Last in, first out: the walk goes deep first and the queue stays short. Every step goes
  // through Step, a stopped scan's too: it looks at the stop only once it holds a slot.
  WorkQueue queue(WorkQueue::kNewestFirst);
  queue.Push(WorkItem{{root, nullptr}, nullptr});
  queue.Run(options.workers, [&](size_t worker, WorkItem& item) {
    Step(worker, item, options, progress, found, queue);
  });
}

}  // namespace orvald::scanner::internal
