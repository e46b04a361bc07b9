#include "orvalctl/terminal.h"

#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"

namespace orvalctl {
namespace {

constexpr int kWidth = 80;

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
  winsize ws{};
  if (t.stdout_tty && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
    t.width = std::min<int>(kWidth, ws.ws_col);
  }
  return t;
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
  if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restore_modes_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  // The alternate screen, cursor hidden.
  WriteAll("\x1b[?1049h\x1b[?25l");
}

FullScreen::~FullScreen() {
  WriteAll("\x1b[?25h\x1b[?1049l");
  if (restore_modes_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

void FullScreen::Draw(absl::string_view frame) {
  // Home, each line cleared to its end, and whatever the last frame left below cleared. In
  // raw mode a line feed may not return the carriage, so every line ends in "\r\n".
  std::string out = "\x1b[H";
  absl::StrAppend(&out, absl::StrReplaceAll(frame, {{"\n", "\x1b[K\r\n"}}), "\x1b[K\x1b[J");
  WriteAll(out);
}

}  // namespace orvalctl
