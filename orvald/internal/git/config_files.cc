/*
 * Works out from the environment which configuration files apply outside a repository, reads a
 * file within a size bound, and reports whether variables steer git. UserConfigFiles takes an
 * empty variable as unset, while EnvironmentSteersGit counts it as set. Nothing is cached, so a
 * changed environment shows at the next call.
 */
#include "orvald/internal/git/config_files.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <utility>

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "common/home.h"
#include "common/read_file.h"

namespace orvald::git {
namespace {

const char* Env(const char* name) {
  const char* v = ::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

}  // namespace

std::vector<std::string> UserConfigFiles() {
  std::vector<std::string> files;
  if (Env("GIT_CONFIG_NOSYSTEM") == nullptr) {
    const char* system = Env("GIT_CONFIG_SYSTEM");
    files.push_back(system != nullptr ? system : "/etc/gitconfig");
  }
  const absl::StatusOr<std::string> home = common::HomeDir();
  // A file named here replaces both per-user files, not just one.
  if (const char* global = Env("GIT_CONFIG_GLOBAL")) {
    files.push_back(global);
  } else {
    if (const char* xdg = Env("XDG_CONFIG_HOME")) {
      files.push_back(absl::StrCat(xdg, "/git/config"));
    } else if (home.ok()) {
      files.push_back(*home + "/.config/git/config");
    }
    // Comes after the XDG file so that its values win.
    if (home.ok()) files.push_back(*home + "/.gitconfig");
  }
  return files;
}

std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > limit) {
    return std::nullopt;
  }
  absl::StatusOr<std::string> text = common::ReadFile(path);
  // Checked again, since the file can grow between the stat and the read.
  if (!text.ok() || text->size() > limit) return std::nullopt;
  return *std::move(text);
}

bool EnvironmentSteersGit() {
  for (const char* name :
       {"GIT_CONFIG", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM",
        "GIT_CONFIG_COUNT", "GIT_CONFIG_PARAMETERS", "GIT_DIR", "GIT_COMMON_DIR",
        "GIT_WORK_TREE", "GIT_CEILING_DIRECTORIES", "GIT_DISCOVERY_ACROSS_FILESYSTEM"}) {
    // Presence alone counts, whatever the value.
    if (::getenv(name) != nullptr) return true;
  }
  return false;
}

}  // namespace orvald::git
