/*
 * Opens a Unix socket in a private folder and passes connections from permitted users to a gRPC
 * server. Listen checks the path and folder, clears a stale socket file and returns a listener
 * that is already bound. Serve then runs AcceptLoop on a thread, which waits on both the listening
 * socket and an eventfd. Stop writes to that eventfd, joins the thread and only then closes the
 * socket and removes its file.
 */
#include "orvald/internal/server/unix_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "common/nul.h"
#include "common/status.h"
#include "grpcpp/server_posix.h"

namespace orvald::server {
namespace {

absl::Status Fail(const std::string& path, absl::string_view why) {
  return common::Error(absl::StrCat("listen unix ", path, ": ", why));
}

// The folder must be this user's and closed to everyone else: whoever may write to it could
// put their own socket in the daemon's place.
absl::Status EnsurePrivateFolder(const std::string& path, const std::string& dir) {
  // Makes just the last folder, so its parent must exist. A folder that is already there keeps its
  // mode and has to pass the checks below.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(path, absl::StrCat("mkdir ", dir, ": ", common::ErrnoText(errno)));
  }
  struct stat st;
  // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR test
  // even when it points to a private folder.
  if (lstat(dir.c_str(), &st) != 0) {
    return Fail(path, absl::StrCat("lstat ", dir, ": ", common::ErrnoText(errno)));
  }
  // Any permission bit for group or others is refused: 0755 & 077 leaves 055, while 0700 leaves 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return Fail(path, absl::StrCat("folder ", dir, " is not private to uid ", geteuid()));
  }
  return absl::OkStatus();
}

// False when the path would leave no room for its terminating NUL, which the memset provides; a
// path of exactly sizeof sun_path bytes is already too long.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// Whether a daemon answers on `path`: a socket file whose owner is gone refuses connections.
bool Answers(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return answers;
}

}  // namespace

absl::StatusOr<std::unique_ptr<UnixListener>> UnixListener::Listen(const std::string& path,
                                                                   common::Logger logger) {
  // Comes first because the system calls below take C strings and would stop at an embedded NUL,
  // acting on a shorter path than the one given.
  if (common::HoldsNul(path)) return common::NulError("listen unix", path);
  sockaddr_un addr;
  if (path.empty() || path.front() != '/') return Fail(path, "path is not absolute");
  if (!FillAddress(path, &addr)) return Fail(path, "path too long for a socket");
  // "/run/orvald/a.sock" gives "/run/orvald". For "/a.sock" the slash is at 0, and the minimum of
  // 1 keeps "/" rather than an empty name.
  const std::string dir = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
  if (absl::Status s = EnsurePrivateFolder(path, dir); !s.ok()) return s;

  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Fail(path, "a file that is not a socket is in the way");
    if (Answers(addr)) return Fail(path, "address already in use");
    // bind fails with EADDRINUSE while any file has this name, even a socket that nobody listens
    // on.
    unlink(path.c_str());
  }
  // Non-blocking because a client may leave between poll and accept4; a blocking accept would then
  // hang where the eventfd cannot wake it.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Fail(path, absl::StrCat("socket: ", common::ErrnoText(errno)));
  // The folder already keeps others out; the mode says the same of the socket itself.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
    // Saved first, since close and unlink may overwrite errno.
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    return Fail(path, common::ErrnoText(err));
  }
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    return Fail(path, absl::StrCat("eventfd: ", common::ErrnoText(err)));
  }
  return std::unique_ptr<UnixListener>(new UnixListener(path, fd, wake_fd, std::move(logger)));
}

UnixListener::UnixListener(std::string path, int fd, int wake_fd, common::Logger logger)
    : path_(std::move(path)), fd_(fd), wake_fd_(wake_fd), logger_(std::move(logger)) {}

UnixListener::~UnixListener() {
  // Stop has to come before the close: the loop still polls wake_fd_ until its thread is joined,
  // and destroying a joinable std::thread ends the process.
  Stop();
  close(wake_fd_);
}

void UnixListener::Serve(grpc::Server* server) {
  thread_ = std::thread([this, server] { AcceptLoop(server); });
}

void UnixListener::Stop() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  // The loop does not read the eventfd, so it stays readable, and a Stop that comes before the
  // first poll is still noticed.
  ssize_t n = write(wake_fd_, &one, sizeof one);
  (void)n;
  // Joined before fd_ is closed; otherwise the loop could accept on a descriptor number already
  // reused for something else.
  if (thread_.joinable()) thread_.join();
  close(fd_);
  fd_ = -1;
  unlink(path_.c_str());
}

void UnixListener::AcceptLoop(grpc::Server* server) {
  const uid_t self = geteuid();
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logger_.Error(absl::StrCat("listen unix ", path_, ": poll: ", common::ErrnoText(errno)));
      return;
    }
    // Checked before accepting, so connections still queued when Stop is called are not handed on.
    if (fds[1].revents != 0) return;
    // gRPC wants its descriptors non-blocking.
    const int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // When descriptors run out, the waiting connection keeps fd_ readable and poll returns at
    // once; the 10 ms pause keeps the loop from spinning.
    if (conn < 0) {
      // Gone before we got to it, or out of descriptors for a moment: the next one may do.
      if (errno == EMFILE || errno == ENFILE) usleep(10'000);
      continue;
    }
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      logger_.Warn(absl::StrCat("refused a connection on ", path_, ": SO_PEERCRED: ",
                                common::ErrnoText(errno)));
      close(conn);
      continue;
    }
    // With a daemon running as uid 1000, peers of uid 1000 and 0 pass and uid 1001 is closed here.
    if (cred.uid != self && cred.uid != 0) {
      logger_.Warn(absl::StrCat("refused a connection on ", path_, " from uid ", cred.uid,
                                " (pid ", cred.pid, "): not the daemon's user (uid ", self,
                                ")"));
      close(conn);
      continue;
    }
    grpc::AddInsecureChannelFromFd(server, conn);  // the server owns the descriptor now
  }
}

}  // namespace orvald::server
