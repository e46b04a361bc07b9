#include "orvald/internal/git/refs.h"

#include <stdlib.h>
#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/strip.h"
#include "common/home.h"
#include "common/list_folder.h"
#include "common/path.h"
#include "common/process.h"
#include "common/read_file.h"
#include "common/stable_hash.h"
#include "orvald/internal/git/run.h"

namespace orvald::git {
namespace {

void AddFile(const std::string& path, std::string* out) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    absl::StrAppend(out, path, " -\n");
    return;
  }
  absl::StrAppendFormat(out, "%s %d %d %d %d.%09d\n", path, st.st_dev, st.st_ino, st.st_size,
                        st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Every file under `dir`, in name order; a folder's own time changes when a ref in it is
// made or removed.
void AddTree(const std::string& dir, std::string* out) {
  AddFile(dir, out);
  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(dir);
  if (!entries.ok()) return;
  for (const common::FolderEntry& e : *entries) {
    const std::string path = common::JoinPath(dir, e.name);
    struct stat st;
    const bool dir = e.type == DT_DIR ||
                     (e.type == DT_UNKNOWN && ::lstat(path.c_str(), &st) == 0 &&
                      S_ISDIR(st.st_mode));
    if (dir) {
      AddTree(path, out);
    } else {
      AddFile(path, out);
    }
  }
}

// The text of a file that names a folder ("gitdir: ../x" or "../x"), resolved against `base`.
std::string LinkedFolder(const std::string& file, absl::string_view prefix,
                         const std::string& base) {
  absl::StatusOr<std::string> text = common::ReadFile(file);
  if (!text.ok()) return "";
  absl::string_view target = absl::StripAsciiWhitespace(*text);
  if (!absl::ConsumePrefix(&target, prefix)) return "";
  target = absl::StripAsciiWhitespace(target);
  if (target.empty()) return "";
  if (target.front() == '/') return std::string(target);
  return common::JoinPath(base, std::string(target));
}

const char* Env(const char* name) {
  const char* v = ::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// The configuration files git reads besides the repository's own. Fixed for the daemon's
// life, like the environment they are chosen by.
const std::vector<std::string>& UserConfigFiles() {
  static const auto* const files = [] {
    auto* f = new std::vector<std::string>;
    const absl::StatusOr<std::string> home = common::HomeDir();
    if (const char* global = Env("GIT_CONFIG_GLOBAL")) {
      f->push_back(global);
    } else {
      if (home.ok()) f->push_back(*home + "/.gitconfig");
      if (const char* xdg = Env("XDG_CONFIG_HOME")) {
        f->push_back(absl::StrCat(xdg, "/git/config"));
      } else if (home.ok()) {
        f->push_back(*home + "/.config/git/config");
      }
    }
    if (Env("GIT_CONFIG_NOSYSTEM") == nullptr) {
      const char* system = Env("GIT_CONFIG_SYSTEM");
      f->push_back(system != nullptr ? system : "/etc/gitconfig");
    }
    return f;
  }();
  return *files;
}

}  // namespace

absl::StatusOr<Refs> ReadRefs(const std::string& repo) {
  common::ProcessResult r = Run(repo, {"show-ref", "--head"});
  Refs refs;
  if (!r.status.ok()) {
    // show-ref ends with 1, and says nothing, when there is no ref at all.
    if (r.status.message() == "exit status 1" && r.output.empty()) {
      refs.digest = common::StableHashHex("");
      return refs;
    }
    return r.status;
  }
  const size_t eol = r.output.find('\n');
  const absl::string_view first = absl::string_view(r.output).substr(0, eol);
  if (absl::EndsWith(first, " HEAD")) refs.head = std::string(first.substr(0, first.find(' ')));
  refs.digest = common::StableHashHex(r.output);
  return refs;
}

Stamp ReadStamp(const std::string& repo) {
  std::string refs;
  std::string gitdir = common::JoinPath(repo, ".git");
  struct stat st;
  if (::stat(gitdir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    AddFile(gitdir, &refs);  // a worktree or a submodule checkout: where its folder is
    gitdir = LinkedFolder(gitdir, "gitdir:", repo);
  }
  std::string common_dir = LinkedFolder(common::JoinPath(gitdir, "commondir"), "", gitdir);
  if (common_dir.empty()) common_dir = gitdir;

  Stamp stamp;
  AddFile(common::JoinPath(gitdir, "HEAD"), &refs);
  AddFile(common::JoinPath(gitdir, "config.worktree"), &refs);
  AddFile(common::JoinPath(common_dir, "packed-refs"), &refs);
  AddFile(common::JoinPath(common_dir, "config"), &refs);
  AddTree(common::JoinPath(common_dir, "refs"), &refs);
  for (const std::string& f : UserConfigFiles()) AddFile(f, &refs);
  stamp.refs = common::StableHashHex(refs);

  std::string index;
  AddFile(common::JoinPath(gitdir, "index"), &index);
  stamp.index = common::StableHashHex(index);
  return stamp;
}

}  // namespace orvald::git
