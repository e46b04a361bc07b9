#ifndef ORVALD_INTERNAL_DU_PARALLEL_DU_H_
#define ORVALD_INTERNAL_DU_PARALLEL_DU_H_

// How many bytes a folder tree holds, listed by many threads at once.
//
// Counts the apparent size (st_size, not allocated blocks) of regular files only. A file with
// more than one hard link is counted once per call, keyed by its device, special-device and
// inode numbers. No symbolic link is followed, also not when it points to a folder or when
// `path` itself is one (then the total is 0). Hidden entries are walked like any other, and
// the walk crosses mount points. A trailing "/" on `path` is dropped. `path` may name a
// regular file: the total is its size.
//
// Any error anywhere in the tree fails the whole call, with no partial total: the error has
// code kUnknown and the text "errors: [a b c]", the texts of all errors met joined by single
// blanks in the order they arrived. A failed status call reads "lstat <path>: <cause>", a
// folder that cannot be opened or listed "<path>: <cause>", the cause in the system's words
// starting lower case ("lstat /x: no such file or directory", "/a/b: permission denied").
// A missing `path` gives exactly one error.
//
// Blocks until the whole tree has been walked, or until `stop` is requested: then no further
// folder is listed and the call fails with common::StoppingError(). Uses 2 x the number of
// logical processors as worker threads, all joined before it returns (fewer when the process
// cannot start that many; with none the call fails with "errors: [start walk: <cause>]").
// Any number of calls may run at once; each has its own walk.

#include <cstdint>
#include <stop_token>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace orvald::du {

// A `path` holding a NUL byte measures nothing: `measure "<path>": holds a NUL byte`.
absl::StatusOr<uint64_t> ParallelDu(absl::string_view path, std::stop_token stop = {});

}  // namespace orvald::du

#endif  // ORVALD_INTERNAL_DU_PARALLEL_DU_H_
