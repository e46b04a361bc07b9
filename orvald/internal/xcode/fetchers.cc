#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "common/home.h"
#include "common/list_folder.h"
#include "common/path.h"
#include "common/status.h"
#include "orvald/internal/du/parallel_du.h"
#include "orvald/internal/xcode/xcode.h"

namespace orvald::xcode {

namespace {

constexpr char kXcodeFolder[] = "Library/Developer/Xcode";
constexpr char kDevicesFolder[] = "Library/Developer/CoreSimulator/Devices";
constexpr char kDerivedDataFolder[] = "Library/Developer/Xcode/DerivedData";
constexpr char kArchivesFolder[] = "Library/Developer/Xcode/Archives";
constexpr char kDyldCacheFolder[] = "Library/Developer/CoreSimulator/Caches/dyld";

// A folder by the entry's own type: a link to a folder is not one, so nothing outside the
// listed folder is ever offered for deletion. Only when the file system gives no type does
// the entry itself get looked at (without following it).
bool IsFolder(const std::string& dir, const common::FolderEntry& entry) {
  if (entry.type != DT_UNKNOWN) return entry.type == DT_DIR;
  struct stat st;
  return lstat(common::JoinPath(dir, entry.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

absl::StatusOr<std::string> HomeFolder(const char* context) {
  absl::StatusOr<std::string> home = common::HomeDir();
  if (!home.ok()) return common::Annotate(context, home.status());
  return home;
}

// A folder of the home folder and its entries. Each kind words its failures its own way:
// `home_context` for the home folder, `read_context` for the listing.
struct Listing {
  std::string dir;
  std::vector<common::FolderEntry> entries;
};
absl::StatusOr<Listing> ListHomeFolder(const char* folder, const char* home_context,
                                       const char* read_context) {
  absl::StatusOr<std::string> home = HomeFolder(home_context);
  if (!home.ok()) return home.status();
  Listing listing{common::JoinPath(*home, folder), {}};
  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(listing.dir);
  if (!entries.ok()) return common::Annotate(read_context, entries.status());
  listing.entries = *std::move(entries);
  return listing;
}

// Appends every sub-folder of `dir` with its size. Derived data, archives and caches share
// these rules: one folder that cannot be listed or measured fails the whole kind.
absl::Status AppendMeasuredFolders(const std::string& dir, std::vector<ReclaimableItem>* items) {
  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(dir);
  if (!entries.ok()) return common::Annotate("error reading directory", entries.status());
  for (const common::FolderEntry& entry : *entries) {
    if (!IsFolder(dir, entry)) continue;
    std::string path = common::JoinPath(dir, entry.name);
    absl::StatusOr<uint64_t> size = du::ParallelDu(path);
    if (!size.ok()) return common::Annotate("error getting directory size", size.status());
    items->push_back({entry.name, std::move(path), static_cast<int64_t>(*size)});
  }
  return absl::OkStatus();
}

absl::StatusOr<std::vector<ReclaimableItem>> FetchMeasuredFolders(const char* folder) {
  absl::StatusOr<std::string> home = HomeFolder("get user home dir");
  if (!home.ok()) return home.status();
  std::vector<ReclaimableItem> items;
  if (absl::Status s = AppendMeasuredFolders(common::JoinPath(*home, folder), &items); !s.ok()) {
    return s;
  }
  return items;
}

}  // namespace

absl::StatusOr<std::vector<ReclaimableItem>> FetchDeviceSupports() {
  absl::StatusOr<Listing> xcode = ListHomeFolder(kXcodeFolder, "get home dir", "read dir");
  if (!xcode.ok()) return xcode.status();

  // Any entry is taken by its name alone; one that is not a folder fails to list below and
  // so adds nothing.
  std::vector<std::string> support_folders;
  for (const common::FolderEntry& entry : xcode->entries) {
    if (absl::StrContains(entry.name, "DeviceSupport")) {
      support_folders.push_back(common::JoinPath(xcode->dir, entry.name));
    }
  }

  std::vector<ReclaimableItem> items;
  for (const std::string& folder : support_folders) {
    absl::StatusOr<std::vector<common::FolderEntry>> versions = common::ReadDir(folder);
    if (!versions.ok()) continue;
    for (const common::FolderEntry& version : *versions) {
      if (!IsFolder(folder, version)) continue;
      std::string path = common::JoinPath(folder, version.name);
      absl::StatusOr<uint64_t> size = du::ParallelDu(path);
      if (!size.ok()) continue;
      items.push_back({version.name, std::move(path), static_cast<int64_t>(*size)});
    }
  }
  return items;
}

absl::StatusOr<std::vector<ReclaimableItem>> FetchSimulators() {
  absl::StatusOr<std::string> home = HomeFolder("get user home dir");
  if (!home.ok()) return home.status();
  const std::string devices = common::JoinPath(*home, kDevicesFolder);
  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(devices);
  if (!entries.ok()) return entries.status();

  std::vector<ReclaimableItem> items;
  for (const common::FolderEntry& entry : *entries) {
    if (!IsFolder(devices, entry)) continue;
    std::string path = common::JoinPath(devices, entry.name);
    absl::StatusOr<uint64_t> size = du::ParallelDu(path);
    if (!size.ok()) continue;
    absl::StatusOr<std::string> name = fetchSimulatorName(path);
    if (!name.ok()) continue;
    items.push_back({*std::move(name), std::move(path), static_cast<int64_t>(*size)});
  }
  return items;
}

absl::StatusOr<std::vector<ReclaimableItem>> FetchDerivedData() {
  return FetchMeasuredFolders(kDerivedDataFolder);
}

absl::StatusOr<std::vector<ReclaimableItem>> FetchArchives() {
  return FetchMeasuredFolders(kArchivesFolder);
}

absl::StatusOr<std::vector<ReclaimableItem>> FetchCache() {
  absl::StatusOr<Listing> dyld =
      ListHomeFolder(kDyldCacheFolder, "get user home dir", "error reading directory");
  if (!dyld.ok()) return dyld.status();

  // The first level only groups the caches; the folders below it are what can go.
  std::vector<ReclaimableItem> items;
  for (const common::FolderEntry& entry : dyld->entries) {
    if (!IsFolder(dyld->dir, entry)) continue;
    if (absl::Status s = AppendMeasuredFolders(common::JoinPath(dyld->dir, entry.name), &items);
        !s.ok()) {
      return s;
    }
  }
  return items;
}

}  // namespace orvald::xcode
