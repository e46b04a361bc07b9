#ifndef ORVALD_INTERNAL_DU_TREE_SIZE_H_
#define ORVALD_INTERNAL_DU_TREE_SIZE_H_

// How many bytes a folder tree holds. Three callers want three answers to "what if part of
// the tree cannot be read"; each is a SizePolicy, and every size of a tree in the daemon is
// one of them. No symbolic link below `path` is followed, and the walk crosses mount points.
// Hidden entries are walked like any other.
//
// Blocks until the walk is over. Once `stop` is requested no further folder is listed and the
// call fails with common::StoppingError(). Any number of calls may run at once.
//
// `path` itself is examined and opened by its path; every folder below it is opened by its
// name in the open folder above it (common/open_folder.h), so a tree of any depth is sized,
// also where the path of a file is longer than PATH_MAX. Paths in error texts are still the
// full paths, joined as text. A folder stays open while a sub-folder of it waits to be listed;
// the walks go deepest first, so a call holds about one descriptor per level of the tree that
// has a sub-folder still to go, per listing thread. A folder that cannot be opened for lack of
// descriptors ("too many open files") counts as any folder that cannot be opened.

#include <cstdint>
#include <stop_token>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace orvald::du {

enum class SizePolicy {
  // What a tree about to be deleted occupies, all of it or nothing. Counts the apparent size
  // (st_size, not allocated blocks) of regular files only; a file with more than one hard
  // link is counted once per call, keyed by its device, special-device and inode numbers. A
  // `path` that is a symbolic link gives 0, a regular file its size; a trailing "/" on `path`
  // is dropped. Listed by up to 2 x the logical processors the process may run on at once
  // (common/processors.h): the calling thread and helpers on the process's pool
  // (common/work_queue.h).
  //
  // Any error anywhere in the tree fails the whole call, with no partial total: the error has
  // code kUnknown and the text "errors: [a b c]", the texts of all errors met joined by single
  // blanks in the order they arrived. A failed status call reads "lstat <path>: <cause>", a
  // folder that cannot be opened or listed "<path>: <cause>", the cause in the system's words
  // starting lower case ("lstat /x: no such file or directory", "/a/b: permission denied").
  // A missing `path` gives exactly one error.
  kFailOnAnyError,

  // The size a folder shows the user: every entry that is not a folder (and `path` itself when
  // it is none) counts with its own lstat size; a symbolic link counts as the link, a
  // hard-linked file each time it is met. What cannot be read adds nothing and the walk goes
  // on: an entry that cannot be examined, a folder that cannot be listed (the entries read
  // before a listing fails part-way still count), a `path` that does not exist (0). Never
  // fails but when stopped. One thread.
  kSkipUnreadable,

  // Counts as kSkipUnreadable, but in lexical order and stopping at the first entry whose
  // status cannot be read: then the call fails with that error, "lstat <path>: <cause>" (code
  // kUnknown), and so does a `path` that cannot be examined. A folder that cannot be listed
  // whole is passed over. Entries are named as common::JoinPath names them. One thread.
  kStopAtFirstError,
};

// The size of the tree at `path` under `policy`. A `path` holding a NUL byte measures
// nothing: `measure "<path>": holds a NUL byte`.
absl::StatusOr<uint64_t> TreeSize(absl::string_view path, SizePolicy policy,
                                  std::stop_token stop = {});

}  // namespace orvald::du

#endif  // ORVALD_INTERNAL_DU_TREE_SIZE_H_
