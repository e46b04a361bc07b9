#include "common/open_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/nul.h"

namespace common {

OpenFolder::~OpenFolder() { close(fd_); }

int PendingFolder::Open(int flags) {
  flags |= O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (parent == nullptr) {
    // A path holding a NUL would reach the system shortened, naming another folder.
    if (HoldsNul(path)) {
      errno = EINVAL;
      return -1;
    }
    return open(path.c_str(), flags);
  }
  const char* name = path.c_str() + path.rfind('/') + 1;
  const int fd = openat(parent->fd(), name, flags);
  // Closing the folder above, when this was the last of it that waited, must not lose the
  // cause of a failure.
  const int err = errno;
  parent.reset();
  errno = err;
  return fd;
}

}  // namespace common
