#ifndef COMMON_REMOVE_TREE_H_
#define COMMON_REMOVE_TREE_H_

// Deleting a file or folder tree: the one way the daemon deletes what a client names.
//
// The removal works through folder file descriptors (openat with O_NOFOLLOW | O_DIRECTORY,
// unlinkat), so a symbolic link met inside the tree, or swapped in for a folder while the
// removal runs, is removed itself and its target is never touched; a `path` that is itself a
// link removes the link. The folders leading to `path` are resolved as usual.
//
// Only absolute paths are taken: a relative one would resolve against the daemon's working
// folder. A path that does not exist counts as removed.
//
// Blocks until done, or until `stop` is requested (see RemoveTreeOptions). Any number of
// removals may run at once.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "absl/status/status.h"

namespace common {

struct RemoveTreeOptions {
  // Called with the size of every entry met that is not a folder (a link's own size), before
  // it is unlinked and whether or not that then works.
  std::function<void(uint64_t size)> on_size = {};
  // Called for an entry whose status cannot be read: its path and the error. The removal goes
  // on.
  std::function<void(const std::string& path, const absl::Status& error)> on_stat_error = {};
  // Once requested, no further entry is touched: the folders held open are closed and the
  // removal fails with "remove <path>: daemon stopping" (code kCancelled), leaving what it had
  // not reached yet.
  std::stop_token stop = {};
};

// Removes `path` and everything below it. Every entry that can be reached is tried, also after
// a failure; the result is then the first error met, a common::PathError such as
// "unlinkat /a/b/c: permission denied" or "openat /a/b: too many open files" (each folder
// being emptied holds a descriptor, so a tree deeper than the open-file limit fails this way).
// The folder holding `path` that cannot be opened fails with "open <folder>: <cause>" (a
// missing one: OK). Trailing slashes are dropped: "/a/b/" removes b, also when b is a link.
// A relative path removes nothing and fails with "remove <path>: path is not absolute"; a path
// ending in "." or ".." (or "/" itself) fails with "remove <path>: invalid argument"; a path
// holding a NUL byte removes nothing and fails with `remove "<path>": holds a NUL byte`
// (kInvalidArgument; see common/nul.h).
absl::Status RemoveTree(const std::string& path, const RemoveTreeOptions& options = {});

}  // namespace common

#endif  // COMMON_REMOVE_TREE_H_
