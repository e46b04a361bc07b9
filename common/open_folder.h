#ifndef COMMON_OPEN_FOLDER_H_
#define COMMON_OPEN_FOLDER_H_

// Walking a tree through folder descriptors: each folder a walk queues is opened relative to
// the open folder that holds it (openat with its name), never by its full path. So no call
// ever hands the system more than one name, and a tree of any depth is walked: a folder whose
// path is longer than PATH_MAX opens like any other, where open(path) fails with
// ENAMETOOLONG. The kernel looks up one name instead of the whole path, too. The path is still
// kept, as text, for the walk's messages and rules.
//
//   auto listed = std::make_shared<const common::OpenFolder>(fd);
//   queue.Push(common::PendingFolder{common::JoinPath(dir, name), listed});
//   ...
//   const int fd = folder.Open(O_NOFOLLOW);  // in the visit that lists it
//
// What it costs: a folder stays open while any of its sub-folders waits in a queue, and each
// folder being listed holds its own descriptor. A folder with ten thousand sub-folders holds
// one; a chain of folders one inside the other holds one or two, whatever its depth. A walk
// whose queue is taken newest first (deepest first) holds, per walking thread, at most about
// one per level of the tree that still has a sub-folder to go: one thread walking /usr held 11
// at most, 30 threads held up to about 270 (/usr, or 100,000 folders 30 deep), where listing
// by path held one per thread. Taken oldest first, every folder of a level would be held open
// while the level below waits; no walk does that. Holding more descriptors than the process
// ever held before grows its descriptor table, and with threads running each growth waits for
// an RCU grace period (a few milliseconds, once per doubling, never again in that process).
// Past the process's descriptor limit a folder cannot be opened (EMFILE), and the walk treats
// it as any folder it cannot open.
//
// Thread-safe: any number of threads may open folders relative to one OpenFolder at once.

#include <memory>
#include <string>

namespace common {

// A folder held open while something still needs it: the sub-folders found in it that wait to
// be listed, the files found in it that wait to be read. The descriptor closes with the last
// reference.
class OpenFolder {
 public:
  // Takes over `fd`, an open folder.
  explicit OpenFolder(int fd) : fd_(fd) {}
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  int fd() const { return fd_; }

 private:
  const int fd_;
};

// A folder a walk has found and will list later.
struct PendingFolder {
  // The folder's full path, for messages and rules. Below the walk's root it ends in the
  // folder's name in `parent` (a plain name, as the listing gave it), as common::JoinPath
  // leaves it.
  std::string path;
  // The open folder it was found in; null for the walk's root, which is opened by `path`.
  std::shared_ptr<const OpenFolder> parent;

  // Opens the folder for listing: O_RDONLY | O_DIRECTORY | O_CLOEXEC and `flags` (O_NOFOLLOW
  // where a link must not be followed), by its name in `parent`, or by `path` for the root.
  // Lets go of `parent` either way, so that the folder above closes as soon as its last
  // sub-folder is open. Returns the descriptor, which the caller owns, or -1 with errno set
  // (EINVAL for a root path holding a NUL byte, see common/nul.h).
  int Open(int flags);
};

}  // namespace common

#endif  // COMMON_OPEN_FOLDER_H_
