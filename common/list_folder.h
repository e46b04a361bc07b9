#ifndef COMMON_LIST_FOLDER_H_
#define COMMON_LIST_FOLDER_H_

// Listing one folder: the one way the daemon and its tools read a folder's entries.
//
// A link to a folder is followed when it is the folder listed; entries are never examined
// (their type is what the directory entry says). Errors are common::PathError values,
// "open <dir>: <cause>" when the folder cannot be opened and "readdirent <dir>: <cause>" when
// reading it fails part-way; ErrnoOf gives the cause's errno value. A `dir` holding a NUL byte
// is refused: `open "<dir>": holds a NUL byte` (kInvalidArgument; see common/nul.h).

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace common {

struct FolderEntry {
  std::string name;
  unsigned char type;  // the entry's d_type; DT_UNKNOWN when the file system tells none
};

// Appends the entries of `dir`, without "." and "..", in the order the system gives them.
absl::Status ListFolder(const std::string& dir, std::vector<FolderEntry>* entries);

// The entries of `dir`, without "." and "..", sorted by name in byte order.
absl::StatusOr<std::vector<FolderEntry>> ReadDir(const std::string& dir);

}  // namespace common

#endif  // COMMON_LIST_FOLDER_H_
