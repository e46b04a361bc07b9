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

#include "absl/functional/function_ref.h"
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

// ListFolder for a folder a walker holds open: appends the entries of `dir_fd` and returns 0,
// or the errno value of the read that failed (the entries read before it are appended). The
// caller names the folder in its error. `dir_fd` stays open.
int ListOpenFolder(int dir_fd, std::vector<FolderEntry>* entries);

// Sorts `entries` by name in byte order, as ReadDir gives them.
void SortByName(std::vector<FolderEntry>& entries);

// Receives one entry: its name (ends in a NUL byte, valid during the call; fit for
// fstatat(dir_fd, name)) and its d_type. Returns false to end the listing there.
using EntryFn = absl::FunctionRef<bool(const char* name, unsigned char type)>;

// The listing loop under the calls above, for walkers that hold the folder open: calls `fn`
// for every entry of the open folder `dir_fd`, without "." and "..", in the order the system
// gives them, reading from where the descriptor stands. Entries are read a few hundred at a
// time into a buffer the calling thread keeps for its next listing (a call made from within
// `fn` uses one of its own). `dir_fd` stays open.
//
// Returns 0 when the folder was read to its end or `fn` ended the listing, otherwise the errno
// value of the read that failed; the entries read before it have been given to `fn`. The
// caller names the folder in its error, as it knows it.
int ForEachEntry(int dir_fd, EntryFn fn);

}  // namespace common

#endif  // COMMON_LIST_FOLDER_H_
