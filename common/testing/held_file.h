#ifndef COMMON_TESTING_HELD_FILE_H_
#define COMMON_TESTING_HELD_FILE_H_

// Test-only: a file that other processes cannot open until the test lets go. A test that
// needs the daemon to be still busy when it acts (a scan still running when it is cancelled,
// when a client leaves, when the daemon is stopped) makes the daemon read such a file, rather
// than giving it a "large enough" job and hoping the machine is slow enough.
//
// The hold is a Linux write lease (fcntl F_SETLEASE): another process's open of the file
// blocks until Release(), or fails with EWOULDBLOCK when it asks not to block. The kernel
// takes a lease back once /proc/sys/fs/lease-break-time (45 s by default) has passed since
// the first such open; Release() reports that as a test failure, since the hold then ended
// before the test let go. The lease is taken once the file is open nowhere else; the test
// must own the file or run as root.
//
// The daemon opens a repository's .git/HEAD when it dates a project's last commit, the last
// step of a scan's analysis, and when it reads a changed repository for the insights:
//
//   TestRepo repo(home + "/code/held");  // committed, so git is done with its files
//   HeldFile head(repo.path() + "/.git/HEAD");
//   ... the daemon's scan reaches the project and waits to open HEAD ...
//   ASSERT_TRUE(head.WaitUntilWanted());
//   head.Release();  // the scan goes on

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "absl/time/time.h"
#include "common/testing/eventually.h"
#include "gtest/gtest.h"

namespace common::testing {

class HeldFile {
 public:
  // Takes the lease on `path`; a lease that cannot be taken fails the test.
  explicit HeldFile(std::string path) : path_(std::move(path)) {
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      ADD_FAILURE() << "open " << path_ << ": " << std::strerror(errno);
      return;
    }
    // The holder learns of an open by asking (WaitUntilWanted). The kernel's notice is a
    // signal to the lease's owner, SIGIO unless told otherwise, which would end the test
    // process: SIGURG is ignored unless handled, and once the lease is ours, nobody owns it.
    int err = fcntl(fd_, F_SETSIG, SIGURG) == 0 ? 0 : errno;
    // A process that has the file open (a reading of the daemon's still under way) keeps the
    // lease from being taken until it closes the file.
    if (err == 0) {
      Eventually([&] {
        err = fcntl(fd_, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
        return err != EAGAIN;
      });
    }
    if (err == 0 && fcntl(fd_, F_SETOWN, 0) != 0) err = errno;
    if (err != 0) {
      ADD_FAILURE() << "lease on " << path_ << ": " << std::strerror(err);
      close(fd_);
      fd_ = -1;
    }
  }
  ~HeldFile() { Release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Whether another process has tried to open the file since the lease was taken, waiting up
  // to `timeout` for one to.
  bool WaitUntilWanted(absl::Duration timeout = kPatience) const {
    return fd_ >= 0 &&
           Eventually([this] { return fcntl(fd_, F_GETLEASE) != F_WRLCK; }, timeout);
  }

  // Lets the opens that wait go on, and every later one. Idempotent.
  void Release() {
    if (fd_ < 0) return;
    // A reader waiting leaves the lease at F_RDLCK (due to be downgraded); F_UNLCK means the
    // kernel broke it, or a writer waits, which the hold never meant to allow either.
    EXPECT_NE(fcntl(fd_, F_GETLEASE), F_UNLCK)
        << "the lease on " << path_ << " ended before the test let go (held past "
        << "/proc/sys/fs/lease-break-time?)";
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    close(fd_);
    fd_ = -1;
  }

  const std::string& path() const { return path_; }

 private:
  const std::string path_;
  int fd_ = -1;
};

}  // namespace common::testing

#endif  // COMMON_TESTING_HELD_FILE_H_
