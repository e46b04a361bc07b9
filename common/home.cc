/*
 * Finds the home folder from the environment or the user database, and offers a second form that
 * remembers the first answer for the life of the process.
 */
#include "common/home.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/status.h"

namespace common {

absl::StatusOr<std::string> HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;

  // getpwuid_r rather than getpwuid: the latter's result lives in a buffer every thread shares.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  int err;
  // ERANGE means the buffer was too small. Doubling from 16384 reaches 1 MiB after six rounds, and
  // a failure at that size ends the loop.
  while ((err = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // A user without an entry gives err == 0 with found still null, so both are checked.
  if (err == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return Error("$HOME is not defined");
}

const std::string& HomeAtStart() {
  // Initialised once even if threads race here, and never deleted, so the returned reference stays
  // valid through process exit.
  static const std::string* const home = [] {
    absl::StatusOr<std::string> h = HomeDir();
    if (h.ok()) return new std::string(*std::move(h));
    const std::string line =
        absl::StrCat("get home dir failed: ", " ", h.status().message(), "\n");
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return new std::string();
  }();
  return *home;
}

}  // namespace common
