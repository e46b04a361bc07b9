/*
 * Examines the path itself with lstat, so a symbolic link whose target is gone still counts as
 * there.
 */
#include "common/still_there.h"

#include <sys/stat.h>

#include <cerrno>

namespace common {

bool StillThere(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return true;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace common
