#include "orvalctl/terminal.h"

#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"

namespace orvalctl {
namespace {

// A terminal that does not say how wide it is.
constexpr int kDefaultTerminalWidth = 80;

// The alternate screen on and the cursor hidden; then both back as they were.
constexpr absl::string_view kEnterFullScreen = "\x1b[?1049h\x1b[?25l";
constexpr absl::string_view kLeaveFullScreen = "\x1b[?25h\x1b[?1049l";

// What the live FullScreen has to put back, where a signal handler can read it: the modes are
// written before `active` is set and not again while it is, so a handler that finds it set
// reads them whole.
std::atomic<bool> active{false};
std::atomic<bool> restore_modes{false};
termios saved_modes{};

// Async-signal-safe: write(2) only.
void WriteAll(absl::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Terminal DetectTerminal() {
  Terminal t;
  t.stdin_tty = isatty(STDIN_FILENO) == 1;
  t.stdout_tty = isatty(STDOUT_FILENO) == 1;
  t.stderr_tty = isatty(STDERR_FILENO) == 1;
  const char* no_color = getenv("NO_COLOR");
  t.color = t.stdout_tty && (no_color == nullptr || no_color[0] == '\0');
  if (t.stdout_tty) t.width = TerminalWidth(STDOUT_FILENO);
  return t;
}

int TerminalWidth(int fd) {
  winsize ws{};
  return ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : kDefaultTerminalWidth;
}

std::string Paint(bool enabled, Color color, absl::string_view text) {
  if (!enabled) return std::string(text);
  const char* code = "";
  switch (color) {
    case Color::kBold: code = "1"; break;
    case Color::kDim: code = "2"; break;
    case Color::kRed: code = "31"; break;
    case Color::kGreen: code = "32"; break;
    case Color::kYellow: code = "33"; break;
    case Color::kCyan: code = "36"; break;
  }
  return absl::StrCat("\x1b[", code, "m", text, "\x1b[0m");
}

FullScreen::FullScreen() {
  termios raw{};
  const bool have_modes = tcgetattr(STDIN_FILENO, &saved_modes) == 0;
  restore_modes = have_modes;
  active = true;
  if (have_modes) {
    raw = saved_modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Ctrl-C must not flush what is on its way to the terminal: a second one, typed while the
    // first one's way out runs, would throw away the sequence that gives the screen back.
    raw.c_lflag |= NOFLSH;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  WriteAll(kEnterFullScreen);
}

namespace {

// Leaves the full screen and puts the modes back. The sequence must have reached the terminal
// before the modes (which may flush output at Ctrl-C) come back, hence the drain. Every call
// is async-signal-safe.
void Restore() {
  WriteAll(kLeaveFullScreen);
  tcdrain(STDOUT_FILENO);
  if (restore_modes) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

}  // namespace

FullScreen::~FullScreen() {
  // Put back before the slot is cleared: a signal in between then still finds it, and the
  // terminal is at worst put back twice.
  Restore();
  active = false;
}

void RestoreTerminalInSignalHandler() {
  if (active) Restore();
}

void FullScreen::Draw(absl::string_view frame) {
  // Home, each line cleared to its end, and whatever the last frame left below cleared. In
  // raw mode a line feed may not return the carriage, so every line ends in "\r\n".
  std::string out = "\x1b[H";
  absl::StrAppend(&out, absl::StrReplaceAll(frame, {{"\n", "\x1b[K\r\n"}}), "\x1b[K\x1b[J");
  WriteAll(out);
}

}  // namespace orvalctl
