#ifndef PLATFORM_HOST_EXECUTABLE_H_
#define PLATFORM_HOST_EXECUTABLE_H_

// The running program's own executable.

#include <string>

namespace platform::host {

// The absolute path of this process's executable as the system reports it now (on Linux the
// target of /proc/self/exe); "" when it cannot be read. Should the system ever report a
// relative path, it counts from the working folder of now.
std::string ExecutablePath();

}  // namespace platform::host

#endif  // PLATFORM_HOST_EXECUTABLE_H_
