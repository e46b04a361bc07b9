#include "orvald/internal/git/config_files.h"

#include <stdlib.h>

#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "common/home.h"

namespace orvald::git {
namespace {

const char* Env(const char* name) {
  const char* v = ::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

}  // namespace

const std::vector<std::string>& UserConfigFiles() {
  static const auto* const files = [] {
    auto* f = new std::vector<std::string>;
    if (Env("GIT_CONFIG_NOSYSTEM") == nullptr) {
      const char* system = Env("GIT_CONFIG_SYSTEM");
      f->push_back(system != nullptr ? system : "/etc/gitconfig");
    }
    const absl::StatusOr<std::string> home = common::HomeDir();
    if (const char* global = Env("GIT_CONFIG_GLOBAL")) {
      f->push_back(global);
    } else {
      if (const char* xdg = Env("XDG_CONFIG_HOME")) {
        f->push_back(absl::StrCat(xdg, "/git/config"));
      } else if (home.ok()) {
        f->push_back(*home + "/.config/git/config");
      }
      if (home.ok()) f->push_back(*home + "/.gitconfig");
    }
    return f;
  }();
  return *files;
}

bool EnvironmentSteersGit() {
  for (const char* name :
       {"GIT_CONFIG", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM",
        "GIT_CONFIG_COUNT", "GIT_CONFIG_PARAMETERS", "GIT_DIR", "GIT_COMMON_DIR",
        "GIT_WORK_TREE", "GIT_CEILING_DIRECTORIES", "GIT_DISCOVERY_ACROSS_FILESYSTEM"}) {
    if (::getenv(name) != nullptr) return true;
  }
  return false;
}

}  // namespace orvald::git
