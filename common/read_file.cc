/*
 * Reads a file in chunks of up to 16 KiB until read returns 0, so the size need not be known
 * beforehand.
 */
#include "common/read_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/nul.h"
#include "common/status.h"

namespace common {

absl::StatusOr<std::string> ReadFile(const std::string& path) {
  if (HoldsNul(path)) return NulError("open", path);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  std::string data;
  char buf[16 * 1024];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal arriving before any byte was read is no failure; the read is repeated.
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int err = errno;
      close(fd);
      return PathError("read", path, err);
    }
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

}  // namespace common
