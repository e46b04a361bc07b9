#ifndef ORVALD_INTERNAL_SCANNER_RECLAIMABLE_KINDS_H_
#define ORVALD_INTERNAL_SCANNER_RECLAIMABLE_KINDS_H_

// The kinds of folder a project's top level may hold that its tools rebuild, so that deleting
// them loses nothing: each kind is the folders it names and what vouches for them. Only the
// project's top level is looked at. A folder that is a symbolic link is never offered, except
// by the two kinds the daemon has always had ("node_modules", "cargo"), which follow links as
// they always did.
//
//   kind            folders                                  vouched for by
//   node_modules    node_modules                             -
//   cargo           target                                   Cargo.toml
//   python-venv     any folder holding pyvenv.cfg            -
//   python-cache    .tox .nox .mypy_cache .pytest_cache      -
//                   .ruff_cache
//   gradle          build .gradle                            build.gradle, build.gradle.kts
//   maven           target                                   pom.xml
//   js-cache        .next .nuxt .svelte-kit .parcel-cache    package.json
//                   .turbo
//   elixir          _build deps                              mix.exs
//   haskell         .stack-work dist-newstyle                -
//   swift           .build                                   Package.swift
//   zig             zig-cache .zig-cache zig-out             build.zig
//   dart            .dart_tool                               pubspec.yaml
//   dotnet          bin obj                                  a *.csproj or *.fsproj file
//   cmake           any folder holding CMakeCache.txt        -
//   terraform       .terraform                               -
//   godot           .godot                                   -

#include <string>
#include <vector>

#include "absl/status/statusor.h"

namespace orvald::scanner {

struct ReclaimableKind {
  const char* name;
  std::vector<const char*> folders;  // empty: any folder holding `inside`
  const char* inside = nullptr;
  std::vector<const char*> beside;   // one must be a file of the top level; "*.x": any ".x"
  bool follow_links = false;
};

// Every kind, in the order of the table above.
const std::vector<ReclaimableKind>& AllReclaimableKinds();

// "node_modules" and "cargo": what the daemon looks for when nothing else is configured.
std::vector<const ReclaimableKind*> DefaultReclaimableKinds();

// The kinds `names` names, in the table's order; an unknown name fails:
// `unknown reclaimable kind "<name>"`.
absl::StatusOr<std::vector<const ReclaimableKind*>> ReclaimableKindsNamed(
    const std::vector<std::string>& names);

struct ReclaimableFolder {
  std::string path;  // the project's path joined with the folder's name
  const char* kind;
};

// The folders of `kinds` at the top level of `project`, in the kinds' order and, within a
// kind, in the order of its folders (by name for "any folder" kinds); a folder two kinds
// vouch for comes once, with the first. A project that cannot be listed has none.
std::vector<ReclaimableFolder> FindReclaimableFolders(
    const std::string& project, const std::vector<const ReclaimableKind*>& kinds);

}  // namespace orvald::scanner

#endif  // ORVALD_INTERNAL_SCANNER_RECLAIMABLE_KINDS_H_
