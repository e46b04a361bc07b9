/*
 * Exercises FileWatch against real temporary folders: a folder watch, a watch on a single file
 * replaced by rename, and a start on a missing path. The watch's thread delivers names into Seen,
 * whose mutex and condition variable hand them to the test thread. The first two tests make the
 * change they wait for last, so that names which should be filtered out would already have been
 * queued ahead of it.
 */
#include "platform/file_watch/file_watch.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

// A temporary folder, removed with what it holds.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "file_watch_test.XXXXXX").string();
    // mkdtemp replaces the X's inside `pattern` itself, so it needs a writable buffer.
    path_ = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The names the watch reports, gathered from its thread.
class Seen {
 public:
  FileWatch::OnChange OnChange() {
    return [this](const FileChanges& changes) {
      std::lock_guard lock(mu_);
      // Names add up across batches, so one written in two batches appears here twice.
      names_.insert(names_.end(), changes.names.begin(), changes.names.end());
      changed_.notify_all();
    };
  }
  // Waits (with a generous bound) until `name` has been reported; then all names so far.
  std::vector<std::string> Until(const std::string& name) {
    std::unique_lock lock(mu_);
    // A timeout is not reported here: the names gathered so far are returned, and the caller's
    // matcher has to notice the missing one.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(names_.begin(), names_.end(), name) != names_.end();
    });
    return names_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> names_;  // guarded by mu_
};

void NoError(absl::string_view cause) { ADD_FAILURE() << cause; }

TEST(FileWatchTest, FolderReportsItsVisibleEntries) {
  Folder dir;
  // Declared before `watch`, so it is destroyed after it: the callback holds a pointer to `seen`,
  // and the watch's destructor joins the thread first.
  Seen seen;
  absl::StatusOr<std::unique_ptr<FileWatch>> watch =
      FileWatch::Start(dir.path(), seen.OnChange(), NoError);
  ASSERT_TRUE(watch.ok()) << watch.status();
  fs::create_directory(dir.path() + "/sub");
  dir.Write(".hidden", "x");
  dir.Write("a.yaml", "x");
  const std::vector<std::string> names = seen.Until("a.yaml");
  EXPECT_THAT(names, Contains("a.yaml"));
  EXPECT_THAT(names, Not(Contains(".hidden")));
  EXPECT_THAT(names, Not(Contains("sub")));
}

TEST(FileWatchTest, FileIsSeenReplacedByRenameAndOthersAreNot) {
  Folder dir;
  const std::string file = dir.Write("config.yaml", "a: 1\n");
  Seen seen;
  absl::StatusOr<std::unique_ptr<FileWatch>> watch =
      FileWatch::Start(file, seen.OnChange(), NoError);
  ASSERT_TRUE(watch.ok()) << watch.status();
  dir.Write("other.yaml", "x");
  // The temporary name does not match the watched one, so just the rename's arrival under
  // config.yaml can end the wait.
  fs::rename(dir.Write(".config.yaml.tmp", "a: 2\n"), file);
  EXPECT_THAT(seen.Until("config.yaml"), Not(Contains("other.yaml")));
  watch->reset();  // stops and joins
}

TEST(FileWatchTest, MissingPathFailsToStart) {
  Folder dir;
  const std::string missing = dir.path() + "/missing";
  Seen seen;
  EXPECT_EQ(FileWatch::Start(missing, seen.OnChange(), NoError).status().message(),
            "stat " + missing + ": no such file or directory");
}

}  // namespace
}  // namespace platform
