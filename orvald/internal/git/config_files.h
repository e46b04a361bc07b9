#ifndef ORVALD_INTERNAL_GIT_CONFIG_FILES_H_
#define ORVALD_INTERNAL_GIT_CONFIG_FILES_H_

// Where git finds its configuration besides a repository's own file, as the environment
// chooses: the system's, the user's (XDG and ~/.gitconfig), or the files the GIT_CONFIG_*
// variables name.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvald::git {

// The configuration files git reads before a repository's own, in the order it reads them
// (a later value wins), as the environment now says.
std::vector<std::string> UserConfigFiles();

// The text of `path` when it is a regular file (links followed) of at most `limit` bytes;
// nullopt otherwise. Never blocks on a pipe or a device that a repository's files may be.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit);

// Whether the environment changes where or what git reads as configuration, or which
// repository a folder is (GIT_CONFIG_*, GIT_DIR and the like): then only git itself can say
// what a setting is.
bool EnvironmentSteersGit();

}  // namespace orvald::git

#endif  // ORVALD_INTERNAL_GIT_CONFIG_FILES_H_
