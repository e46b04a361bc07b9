/*
 * Reads folders with getdents64 in one loop, ForEachEntry, which the other listing calls build on.
 * ReadDir calls ListFolder, which opens the path and passes the descriptor to ListOpenFolder,
 * which collects what the loop hands it. Errors travel up as errno values until ListFolder, which
 * knows the path, turns them into a status.
 */
#include "common/list_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "common/nul.h"
#include "common/status.h"

namespace common {
namespace {

// Room for a few hundred directory entries per getdents64 call.
constexpr size_t kListBufferSize = 32 * 1024;

}  // namespace

int ForEachEntry(int dir_fd, EntryFn fn) {
  thread_local std::unique_ptr<char[]> kept;
  // True while a listing on this thread walks `kept`; a call from within `fn` must not overwrite
  // entries the outer loop has yet to reach.
  thread_local bool kept_in_use = false;
  std::unique_ptr<char[]> own;
  char* buffer;
  const bool nested = kept_in_use;
  if (nested) {
    own = std::make_unique_for_overwrite<char[]>(kListBufferSize);
    buffer = own.get();
  } else {
    if (kept == nullptr) kept = std::make_unique_for_overwrite<char[]>(kListBufferSize);
    buffer = kept.get();
    kept_in_use = true;
  }
  int err = 0;
  for (bool more = true; more;) {
    const ssize_t n = getdents64(dir_fd, buffer, kListBufferSize);
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    for (ssize_t offset = 0; offset < n && more;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      // Records vary in length, so each gives the step to the next. Stepping before the name check
      // lets `continue` move on.
      offset += entry->d_reclen;
      const char* name = entry->d_name;
      // Only the exact names "." and ".." are skipped: "..a" passes, as its third character is not
      // the NUL.
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      more = fn(name, entry->d_type);
    }
  }
  // A nested call leaves the flag alone, since the outer listing is still using the buffer.
  if (!nested) kept_in_use = false;
  return err;
}

int ListOpenFolder(int dir_fd, std::vector<FolderEntry>* entries) {
  return ForEachEntry(dir_fd, [entries](const char* name, unsigned char type) {
    entries->push_back(FolderEntry{name, type});
    return true;
  });
}

void SortByName(std::vector<FolderEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
}

absl::Status ListFolder(const std::string& dir, std::vector<FolderEntry>* entries) {
  if (HoldsNul(dir)) return NulError("open", dir);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PathError("open", dir, errno);
  const int err = ListOpenFolder(fd, entries);
  close(fd);
  if (err != 0) return PathError("readdirent", dir, err);
  return absl::OkStatus();
}

absl::StatusOr<std::vector<FolderEntry>> ReadDir(const std::string& dir) {
  std::vector<FolderEntry> entries;
  if (absl::Status s = ListFolder(dir, &entries); !s.ok()) return s;
  SortByName(entries);
  return entries;
}

}  // namespace common
