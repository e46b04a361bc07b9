#include "orvald/internal/conf/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "common/list_folder.h"
#include "common/nul.h"
#include "common/path.h"
#include "common/status.h"

namespace orvald::conf {

absl::StatusOr<std::vector<File>> ListFiles(const std::string& path) {
  if (common::HoldsNul(path)) return common::NulError("stat", path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return common::PathError("stat", path, errno);
  if (!S_ISDIR(st.st_mode)) return std::vector<File>{{common::LastElement(path), path}};

  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(path);
  if (!entries.ok()) return entries.status();
  std::vector<File> files;
  for (common::FolderEntry& entry : *entries) {
    std::string name = std::move(entry.name);
    if (name[0] == '.') continue;
    std::string full = common::JoinPath(path, name);
    // stat, not the entry's type: a symbolic link to a file counts as a file. A link that
    // leads nowhere is no regular file and is passed over like a sub-folder.
    struct stat entry_st;
    if (::stat(full.c_str(), &entry_st) == 0 && S_ISREG(entry_st.st_mode)) {
      files.push_back({std::move(name), std::move(full)});
    }
  }
  return files;
}

std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace orvald::conf
