#include "common/list_folder.h"

#include <dirent.h>
#include <errno.h>

#include <algorithm>
#include <string_view>

#include "common/nul.h"
#include "common/status.h"

namespace common {

absl::Status ListFolder(const std::string& dir, std::vector<FolderEntry>* entries) {
  if (HoldsNul(dir)) return NulError("open", dir);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return PathError("open", dir, errno);
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries->push_back(FolderEntry{std::string(name), e->d_type});
  }
  closedir(d);
  if (err != 0) return PathError("readdirent", dir, err);
  return absl::OkStatus();
}

absl::StatusOr<std::vector<FolderEntry>> ReadDir(const std::string& dir) {
  std::vector<FolderEntry> entries;
  if (absl::Status s = ListFolder(dir, &entries); !s.ok()) return s;
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace common
