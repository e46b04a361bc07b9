#ifndef COMMON_TESTING_OPEN_DESCRIPTORS_H_
#define COMMON_TESTING_OPEN_DESCRIPTORS_H_

// Test-only: how many descriptors this process holds, for leak checks and for descriptor
// limits a little above what is open now.

#include <filesystem>
#include <iterator>

namespace common::testing {

// The entries of /proc/self/fd, counting the one the count itself opens to read the folder.
inline int OpenDescriptorCount() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

}  // namespace common::testing

#endif  // COMMON_TESTING_OPEN_DESCRIPTORS_H_
