#include "platform/host/executable.h"

#include <limits.h>
#include <unistd.h>

#include "absl/strings/strip.h"
#include "common/path.h"

namespace platform::host {
namespace {

// The target of /proc/self/exe; "" when it cannot be read.
std::string ReadExecutableLink() {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    // readlink truncates silently; a full buffer may be a cut path.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string ExecutablePath() {
  std::string exe = ReadExecutableLink();
  if (exe.empty() || exe.front() == '/') return exe;
  // Linux always reports an absolute path.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return std::string();
  return common::JoinPath(cwd, absl::StripPrefix(exe, "./"));
}

}  // namespace platform::host
