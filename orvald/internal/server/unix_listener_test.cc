/*
 * Runs UnixListener::Listen against real sockets and folders in a temporary tree, checking the
 * modes it sets, what it replaces and what it refuses. Serve is not called, so Stop and the
 * destructor have no thread to join and just close the socket and remove its file.
 */
#include "orvald/internal/server/unix_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "absl/strings/str_cat.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace orvald::server {
namespace {

namespace fs = std::filesystem;
using common::testing::TempTree;

common::Logger Quiet() { return common::Logger::Plain([](absl::string_view) {}); }

// Returns 0 for a missing path, which differs from both modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(UnixListenerTest, MakesAPrivateFolderAndASocketOnlyItsUserMayUse) {
  TempTree tree;
  const std::string path = tree.Path("run/orvald/orvald.sock");
  // Listen creates only the last folder, so "run" has to exist beforehand.
  tree.Dir("run");
  absl::StatusOr<std::unique_ptr<UnixListener>> listener = UnixListener::Listen(path, Quiet());
  ASSERT_TRUE(listener.ok()) << listener.status();
  EXPECT_EQ(ModeOf(tree.Path("run/orvald")), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  // One daemon per socket.
  EXPECT_EQ(UnixListener::Listen(path, Quiet()).status().message(),
            absl::StrCat("listen unix ", path, ": address already in use"));
  (*listener)->Stop();
  EXPECT_FALSE(fs::exists(path));
}

TEST(UnixListenerTest, AStaleSocketIsReplacedAndAnythingElseRefused) {
  TempTree tree;
  tree.Dir("run");
  // Listen does not change the mode of an existing folder, so it must be private already.
  tree.Chmod("run", 0700);
  const std::string path = tree.Path("run/orvald.sock");
  {
    // A socket whose owner is gone: bound, never listening, closed.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing leaves the file behind; connecting to it is refused, which Listen takes as a stale
    // socket.
    close(fd);
  }
  absl::StatusOr<std::unique_ptr<UnixListener>> listener = UnixListener::Listen(path, Quiet());
  ASSERT_TRUE(listener.ok()) << listener.status();
  // The destructor calls Stop, which removes the socket file and frees the name for the regular
  // file written next.
  listener->reset();

  tree.Text("run/orvald.sock", "not a socket");
  EXPECT_EQ(UnixListener::Listen(path, Quiet()).status().message(),
            absl::StrCat("listen unix ", path, ": a file that is not a socket is in the way"));
  // The refusal comes before the unlink, so the file in the way survives.
  EXPECT_TRUE(fs::exists(path));
}

// Whoever may write to the folder could put a socket of their own in the daemon's place.
TEST(UnixListenerTest, AFolderOthersMayEnterIsRefused) {
  TempTree tree;
  tree.Dir("open");
  tree.Chmod("open", 0755);
  const std::string path = tree.Path("open/orvald.sock");
  EXPECT_EQ(UnixListener::Listen(path, Quiet()).status().message(),
            absl::StrCat("listen unix ", path, ": folder ", tree.Path("open"),
                         " is not private to uid ", geteuid()));
  // The folder is checked before bind, so a refused folder gets no socket file.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(UnixListener::Listen("orvald.sock", Quiet()).status().message(),
            "listen unix orvald.sock: path is not absolute");
}

}  // namespace
}  // namespace orvald::server
