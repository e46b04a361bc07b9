#include "orvald/internal/biz/project_detail/dir_size.h"

#include <sys/stat.h>

#include <vector>

#include "common/list_folder.h"
#include "common/path.h"

namespace orvald::project_detail {

absl::StatusOr<uint64_t> DirSize(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<uint64_t>(st.st_size);

  // Folders still to list. A stack rather than recursion: dependency trees nest deeply.
  uint64_t total = 0;
  std::vector<std::string> pending = {path};
  std::vector<common::FolderEntry> entries;
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    entries.clear();
    // A folder that cannot be listed adds nothing; one whose listing fails part-way still
    // counts the entries read before.
    (void)common::ListFolder(dir, &entries);
    for (const common::FolderEntry& e : entries) {
      std::string child = common::JoinPath(dir, e.name);
      if (lstat(child.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(std::move(child));
      } else {
        total += static_cast<uint64_t>(st.st_size);
      }
    }
  }
  return total;
}

}  // namespace orvald::project_detail
