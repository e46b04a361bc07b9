#ifndef ORVALD_INTERNAL_XCODE_XCODE_H_
#define ORVALD_INTERNAL_XCODE_XCODE_H_

// What Xcode and its simulators keep under ~/Library/Developer that the user may delete, one
// fetcher per kind. Discovery only reads and measures; deleting is the clean service's job.
//
// Every fetcher looks the home folder up on each call (HOME first), lists its folders in byte
// order of the entry names and measures each item with du::ParallelDu, on the calling thread.
// A discovery runs to its end. Any number of calls may run at once.
//
// The mixed-case operation names are the system's own vocabulary.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace orvald::xcode {

struct ReclaimableItem {
  std::string name;  // folder name, or the simulator's display name
  std::string path;  // absolute path of the folder that would be deleted
  int64_t size_in_bytes = 0;
};

// Each sub-folder of every entry of ~/Library/Developer/Xcode whose name contains
// "DeviceSupport". Errors: "get home dir: <cause>", "read dir: <cause>" (the Xcode folder).
// A device support entry that cannot be listed, or a sub-folder that cannot be measured, is
// skipped without a word.
absl::StatusOr<std::vector<ReclaimableItem>> FetchDeviceSupports();

// Each sub-folder of ~/Library/Developer/CoreSimulator/Devices, named by fetchSimulatorName.
// Errors: "get user home dir: <cause>"; the Devices folder's listing error as it is. A device
// whose size or name cannot be had is skipped without a word.
absl::StatusOr<std::vector<ReclaimableItem>> FetchSimulators();

// Each sub-folder of ~/Library/Developer/Xcode/DerivedData (FetchDerivedData), of
// ~/Library/Developer/Xcode/Archives (FetchArchives), and each sub-folder of each sub-folder of
// ~/Library/Developer/CoreSimulator/Caches/dyld (FetchCache). Errors: "get user home dir:
// <cause>", "error reading directory: <cause>", and "error getting directory size: <cause>"
// when any one item cannot be measured: one bad item fails the whole kind.
absl::StatusOr<std::vector<ReclaimableItem>> FetchDerivedData();
absl::StatusOr<std::vector<ReclaimableItem>> FetchArchives();
absl::StatusOr<std::vector<ReclaimableItem>> FetchCache();

// "<name> (<convertRuntimeString(runtime)>)" from the text values "name" and "runtime" of
// the XML or binary property list "device.plist" in `device_path`. Errors: "read file
// content: <cause>", "unmarshal plist: <cause>" (also for a list without either key or with
// a value there that is not a text).
absl::StatusOr<std::string> fetchSimulatorName(const std::string& device_path);

// The last "."-separated piece of a runtime identifier with every "-" made a ".":
// "com.example.Sim-17-2" gives "Sim.17.2", "Sim-1" gives "Sim.1".
std::string convertRuntimeString(absl::string_view runtime);

}  // namespace orvald::xcode

#endif  // ORVALD_INTERNAL_XCODE_XCODE_H_
