/*
 * Holds the table of folder kinds and searches a project's top level for them. Callers pick kinds
 * by name or take the defaults, and pass them on as pointers into the one table. The search lists
 * the project once, matches marker files and folder names against that listing, and confirms on
 * disk that a candidate is a folder before reporting it.
 */
#include "orvald/internal/scanner/reclaimable_kinds.h"

#include <sys/stat.h>

#include <algorithm>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "common/list_folder.h"
#include "common/path.h"
#include "common/status.h"

namespace orvald::scanner {
namespace {

// Without `follow_links`, lstat sees the link itself, so a link to a folder is refused. A failed
// call, as for a dangling link, also means no folder.
bool IsFolder(const std::string& path, bool follow_links) {
  struct stat st;
  const int r = follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  return r == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Whether one of `beside` is a file among the top level's `names`.
bool Vouched(const std::string& project, const std::vector<std::string>& names,
             const std::vector<const char*>& beside) {
  if (beside.empty()) return true;
  for (const char* marker : beside) {
    const absl::string_view m = marker;
    for (const std::string& name : names) {
      // "*.csproj" is compared by its tail: "App.csproj" fits, "README.csproj.txt" does not. A
      // folder with a fitting name fails IsFile and the search goes on.
      const bool match = absl::StartsWith(m, "*") ? absl::EndsWith(name, m.substr(1)) : name == m;
      if (match && IsFile(common::JoinPath(project, name))) return true;
    }
  }
  return false;
}

}  // namespace

const std::vector<ReclaimableKind>& AllReclaimableKinds() {
  // Order matters: the first two entries are the defaults, and cargo before maven wins a "target"
  // both vouch for. An entry without folders must set `inside`. The vector is never freed, so
  // pointers to its entries stay valid.
  static const std::vector<ReclaimableKind>* const kinds = new std::vector<ReclaimableKind>{
      {"node_modules", {"node_modules"}, nullptr, {}, true},
      {"cargo", {"target"}, nullptr, {"Cargo.toml"}, true},
      {"python-venv", {}, "pyvenv.cfg", {}, false},
      {"python-cache", {".tox", ".nox", ".mypy_cache", ".pytest_cache", ".ruff_cache"}, nullptr,
       {}, false},
      {"gradle", {"build", ".gradle"}, nullptr, {"build.gradle", "build.gradle.kts"}, false},
      {"maven", {"target"}, nullptr, {"pom.xml"}, false},
      {"js-cache", {".next", ".nuxt", ".svelte-kit", ".parcel-cache", ".turbo"}, nullptr,
       {"package.json"}, false},
      {"elixir", {"_build", "deps"}, nullptr, {"mix.exs"}, false},
      {"haskell", {".stack-work", "dist-newstyle"}, nullptr, {}, false},
      {"swift", {".build"}, nullptr, {"Package.swift"}, false},
      {"zig", {"zig-cache", ".zig-cache", "zig-out"}, nullptr, {"build.zig"}, false},
      {"dart", {".dart_tool"}, nullptr, {"pubspec.yaml"}, false},
      {"dotnet", {"bin", "obj"}, nullptr, {"*.csproj", "*.fsproj"}, false},
      {"cmake", {}, "CMakeCache.txt", {}, false},
      {"terraform", {".terraform"}, nullptr, {}, false},
      {"godot", {".godot"}, nullptr, {}, false},
  };
  return *kinds;
}

std::vector<const ReclaimableKind*> DefaultReclaimableKinds() {
  const std::vector<ReclaimableKind>& all = AllReclaimableKinds();
  return {&all[0], &all[1]};
}

absl::StatusOr<std::vector<const ReclaimableKind*>> ReclaimableKindsNamed(
    const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::vector<ReclaimableKind>& all = AllReclaimableKinds();
    if (std::none_of(all.begin(), all.end(),
                     [&](const ReclaimableKind& k) { return name == k.name; })) {
      return common::Error(absl::StrCat("unknown reclaimable kind \"", name, "\""));
    }
  }
  std::vector<const ReclaimableKind*> kinds;
  // Walking the table instead of `names` gives table order and drops duplicates: {"godot",
  // "cargo", "cargo"} yields cargo, godot. Empty `names` yields no kinds, not the defaults.
  for (const ReclaimableKind& kind : AllReclaimableKinds()) {
    if (std::find(names.begin(), names.end(), kind.name) != names.end()) kinds.push_back(&kind);
  }
  return kinds;
}

std::vector<ReclaimableFolder> FindReclaimableFolders(
    const std::string& project, const std::vector<const ReclaimableKind*>& kinds) {
  std::vector<ReclaimableFolder> found;
  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(project);
  if (!entries.ok()) return found;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (const common::FolderEntry& e : *entries) names.push_back(e.name);

  absl::flat_hash_set<std::string> taken;
  auto offer = [&](const std::string& name, const ReclaimableKind& kind) {
    const std::string path = common::JoinPath(project, name);
    // The folder check comes first, so a name refused here is not marked as taken and a later kind
    // may still offer it.
    if (!IsFolder(path, kind.follow_links) || !taken.insert(name).second) return;
    found.push_back({path, kind.name});
  };
  for (const ReclaimableKind* kind : kinds) {
    if (!Vouched(project, names, kind->beside)) continue;
    if (kind->folders.empty()) {
      for (const std::string& name : names) {
        // This check follows links, so a linked environment passes it; `offer` then refuses the
        // link itself.
        if (IsFile(common::JoinPath(common::JoinPath(project, name), kind->inside))) {
          offer(name, *kind);
        }
      }
      continue;
    }
    for (const char* folder : kind->folders) {
      if (std::find(names.begin(), names.end(), folder) != names.end()) offer(folder, *kind);
    }
  }
  return found;
}

}  // namespace orvald::scanner
