#ifndef COMMON_SOCKET_PATH_H_
#define COMMON_SOCKET_PATH_H_

// Where the daemon listens when its configuration asks for a Unix socket without naming one,
// and where orvalctl calls it by default.

#include <string>

namespace common {

// "$XDG_RUNTIME_DIR/orvald/orvald.sock", the user's own runtime folder, which only the user
// may enter; "/tmp/orvald-<uid>/orvald.sock" (the effective uid) when XDG_RUNTIME_DIR is unset,
// empty or not absolute, as it is for root or outside a login session. Read on every call.
std::string DefaultSocketPath();

}  // namespace common

#endif  // COMMON_SOCKET_PATH_H_
