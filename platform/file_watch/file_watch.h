#ifndef PLATFORM_FILE_WATCH_FILE_WATCH_H_
#define PLATFORM_FILE_WATCH_FILE_WATCH_H_

// Watching a file, or the entries of a folder, for changes. On Linux the watch is an inotify
// descriptor read by a thread of the watch's own.
//
//   absl::StatusOr<std::unique_ptr<FileWatch>> watch = FileWatch::Start(path, changed, failed);
//   ...
//   watch->reset();  // stops the thread and closes the descriptors

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace platform {

// What the watch saw between two calls of its callback.
struct FileChanges {
  // The names of the entries written, moved in or out, or removed; sub-folders and hidden
  // entries (names beginning with ".") are left out. In the order first seen, each once.
  std::vector<std::string> names;
  // The system dropped events: anything may have changed, named or not.
  bool lost = false;
};

class FileWatch {
 public:
  using OnChange = std::function<void(const FileChanges&)>;
  using OnError = std::function<void(absl::string_view)>;

  // Starts watching `path`: a folder's entries when it is a folder. Anything else is watched
  // through its folder, limited to entries of its name (hidden or not), so that editors which
  // save by renaming a new file over the old one are seen too.
  //
  // `on_change` runs on the watch's thread once for each batch of changes read together.
  // When waiting or reading fails, the thread calls `on_error` once with the cause
  // ("poll: <cause>", "read: <cause>", "the inotify descriptor failed") and watches no more.
  // Failures to start: "stat <path>: <cause>", "inotify_init1 <path>: <cause>",
  // "watch <folder>: <cause>", "eventfd <path>: <cause>".
  static absl::StatusOr<std::unique_ptr<FileWatch>> Start(const std::string& path,
                                                          OnChange on_change, OnError on_error);

  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Stops the thread, waits for it (and so for a running callback) and closes the
  // descriptors. Must not run on the watch's own thread.
  ~FileWatch();

 private:
  FileWatch(int watch_fd, int wake_fd, std::string only_name);
  void Loop(std::stop_token stop, const OnChange& on_change, const OnError& on_error) const;

  const int watch_fd_;
  const int wake_fd_;
  const std::string only_name_;  // empty: every name that is not hidden
  std::jthread thread_;
};

}  // namespace platform

#endif  // PLATFORM_FILE_WATCH_FILE_WATCH_H_
