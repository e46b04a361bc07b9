#ifndef COMMON_STILL_THERE_H_
#define COMMON_STILL_THERE_H_

// Whether a path the user chose to delete is still on the disk. A deletion's answer is not
// enough to tell (the daemon counts a tree's bytes before deleting it and answers the same
// whether the deletion went through or not), so whatever shows a deletion's result looks for
// itself.

#include <string>

namespace common {

// True unless `path` is certainly gone: lstat answers that it, or a folder above it, does not
// exist. A path that cannot be examined, an empty one, or one holding a NUL byte (which would
// name another file) counts as still there.
bool StillThere(const std::string& path);

}  // namespace common

#endif  // COMMON_STILL_THERE_H_
