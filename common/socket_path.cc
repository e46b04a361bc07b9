/*
 * Computes the default socket path from the environment; the effective uid keeps different users'
 * fallback folders apart under the shared /tmp.
 */
#include "common/socket_path.h"

#include <unistd.h>

#include <cstdlib>

#include "absl/strings/str_cat.h"

namespace common {

std::string DefaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return absl::StrCat(runtime, "/orvald/orvald.sock");
  return absl::StrCat("/tmp/orvald-", geteuid(), "/orvald.sock");
}

}  // namespace common
