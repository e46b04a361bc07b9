// FileWatch on Linux: an inotify descriptor on the folder and an eventfd that wakes the
// thread to stop, both polled by the watch's thread.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "absl/strings/str_cat.h"
#include "common/nul.h"
#include "common/path.h"
#include "common/status.h"
#include "platform/file_watch/file_watch.h"

namespace platform {

absl::StatusOr<std::unique_ptr<FileWatch>> FileWatch::Start(const std::string& path,
                                                            OnChange on_change,
                                                            OnError on_error) {
  if (common::HoldsNul(path)) return common::NulError("stat", path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return common::PathError("stat", path, errno);
  // A file is watched through its folder: an editor that saves by renaming a new file over
  // the old one would leave a watch on the file itself looking at the old, unlinked copy.
  std::string dir = path;
  std::string only_name;
  if (!S_ISDIR(st.st_mode)) {
    // (GCC 12 warns of an overlap, wrongly, when "." is assigned over the parent here.)
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    dir = parent.empty() ? std::filesystem::path(".") : parent;
    only_name = common::LastElement(path);
  }

  const int watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd < 0) return common::PathError("inotify_init1", path, errno);
  if (::inotify_add_watch(watch_fd, dir.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
    const int err = errno;
    ::close(watch_fd);
    return common::PathError("watch", dir, err);
  }
  const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    const int err = errno;
    ::close(watch_fd);
    return common::PathError("eventfd", path, err);
  }
  std::unique_ptr<FileWatch> watch(new FileWatch(watch_fd, wake_fd, std::move(only_name)));
  watch->thread_ = std::jthread(
      [w = watch.get(), on_change = std::move(on_change),
       on_error = std::move(on_error)](std::stop_token stop) { w->Loop(stop, on_change, on_error); });
  return watch;
}

FileWatch::FileWatch(int watch_fd, int wake_fd, std::string only_name)
    : watch_fd_(watch_fd), wake_fd_(wake_fd), only_name_(std::move(only_name)) {}

FileWatch::~FileWatch() {
  // Not joinable when starting the thread threw; then there are just descriptors to close.
  if (thread_.joinable()) {
    thread_.request_stop();
    // The stop request alone does not interrupt poll(); the eventfd write does. The descriptors
    // are closed after the join, so the thread cannot touch a closed or reused number.
    const uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  ::close(watch_fd_);
  ::close(wake_fd_);
}

void FileWatch::Loop(std::stop_token stop, const OnChange& on_change,
                     const OnError& on_error) const {
  // Aligned because the bytes are read in place as inotify_event records.
  alignas(inotify_event) char buf[16 * 1024];
  pollfd fds[2] = {{watch_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!stop.stop_requested()) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      on_error(absl::StrCat("poll: ", common::ErrnoText(errno)));
      return;
    }
    // Stopping comes before pending events, so changes still queued at that moment go unreported.
    if (fds[1].revents != 0 || stop.stop_requested()) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      on_error("the inotify descriptor failed");
      return;
    }

    // Drain everything queued, then report once for the whole batch.
    FileChanges changes;
    for (;;) {
      const ssize_t len = ::read(watch_fd_, buf, sizeof buf);
      if (len < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        on_error(absl::StrCat("read: ", common::ErrnoText(errno)));
        return;
      }
      if (len == 0) break;
      for (const char* p = buf; p < buf + len;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        // Advanced before the filters below, so that `continue` moves on to the next record. The
        // length includes the name's padding: with a 16-byte header and len 16, the step is 32
        // bytes.
        p += sizeof(inotify_event) + event->len;
        // Tested before the name, since an overflow event carries none and would be skipped by the
        // next line.
        if ((event->mask & IN_Q_OVERFLOW) != 0) changes.lost = true;
        if (event->len == 0 || (event->mask & IN_ISDIR) != 0) continue;
        std::string name = event->name;  // NUL-padded
        if (name.empty()) continue;
        // For a folder, hidden names are skipped; for a single file, every other name is, so a
        // watched ".env" is still reported.
        if (only_name_.empty() ? name[0] == '.' : name != only_name_) continue;
        if (std::find(changes.names.begin(), changes.names.end(), name) == changes.names.end()) {
          changes.names.push_back(std::move(name));
        }
      }
    }
    // A batch that held just filtered events, such as a new sub-folder, makes no call.
    if (!changes.names.empty() || changes.lost) on_change(changes);
  }
}

}  // namespace platform
