#ifndef COMMON_CLEANUP_H_
#define COMMON_CLEANUP_H_

// What a constructor that starts background work, or opens a resource, hands back beside the
// object: calling the clean-up stops that work (and joins its threads) or closes the
// resource. The wiring step chains them and runs them in reverse order of construction.

#include <functional>
#include <memory>

namespace common {

// Empty: nothing to clean.
using Cleanup = std::function<void()>;

// An object together with its clean-up. The object must outlive the clean-up's run; the
// clean-up must run before the object is destroyed.
template <typename T>
struct Started {
  std::unique_ptr<T> value;
  Cleanup cleanup;
};

}  // namespace common

#endif  // COMMON_CLEANUP_H_
