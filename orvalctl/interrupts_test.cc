#include "orvalctl/interrupts.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "orvalctl/terminal.h"

namespace orvalctl {
namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b[?25h\x1b[?1049l";

// A child process whose standard input and output are a new pseudo-terminal; the test keeps
// both ends to read what the child wrote and the modes it left.
class PtyChild {
 public:
  PtyChild() { EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  ~PtyChild() {
    close(master_);
    close(slave_);
  }

  // Runs `body` in a child on the terminal and returns how it ended (waitpid's status).
  template <typename Body>
  int Run(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      body();
      _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
  }

  // What the child wrote on the terminal.
  std::string Output() const {
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }

  termios Modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(InterruptsTest, TheFirstSignalIsOnlyNoted) {
  PtyChild child;
  const int status = child.Run([] {
    Interrupts interrupts;
    raise(SIGINT);
    _exit(interrupts.Arrived() ? 7 : 8);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(InterruptsTest, ASecondSignalGivesTheTerminalBackThenEndsTheProcess) {
  PtyChild child;
  ASSERT_TRUE(child.Modes().c_lflag & ICANON);
  const int status = child.Run([] {
    Interrupts interrupts;
    FullScreen screen;
    raise(SIGINT);
    raise(SIGINT);
    _exit(9);  // not reached
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  const std::string out = child.Output();
  const size_t entered = out.find(kEnter);
  ASSERT_NE(entered, std::string::npos) << out;
  EXPECT_NE(out.find(kLeave, entered), std::string::npos) << out;
  const termios modes = child.Modes();
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
}

TEST(InterruptsTest, ASecondSignalAfterTheFullScreenLeavesTheTerminalAlone) {
  PtyChild child;
  const int status = child.Run([] {
    Interrupts interrupts;
    { FullScreen screen; }
    raise(SIGINT);
    raise(SIGINT);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const std::string out = child.Output();
  // Left once, by the destructor.
  EXPECT_EQ(out, absl::StrCat(kEnter, kLeave));
}

}  // namespace
}  // namespace orvalctl
