/*
 * Reads a folder in one pass and appends as it goes, so entries read before an error stay in the
 * caller's vector.
 */
#include "orvald/internal/scanner/list_folder.h"

#include <dirent.h>
#include <errno.h>

#include <string_view>

namespace orvald::scanner::internal {

bool ListFolder(const std::string& dir, std::vector<FolderEntry>* entries) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool ok = true;
  for (;;) {
    // readdir returns null at the end and on error alike; errno, cleared first, tells them apart.
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) {
      ok = errno == 0;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries->push_back(FolderEntry{std::string(name), e->d_type});
  }
  closedir(d);
  return ok;
}

}  // namespace orvald::scanner::internal
