#ifndef ORVALCTL_TERMINAL_H_
#define ORVALCTL_TERMINAL_H_

// What orvalctl's output goes to, and the little it does with a terminal: colour, a line
// that redraws itself, and a full-screen view that gives the terminal back as it found it.

#include <termios.h>

#include <string>
#include "absl/strings/string_view.h"

namespace orvalctl {

struct Terminal {
  bool stdin_tty = false;
  bool stdout_tty = false;
  bool stderr_tty = false;
  // Colour on standard output: only on a terminal, and never when NO_COLOR is set to a
  // text that is not empty.
  bool color = false;
  // The width output is fitted to: 80 columns, or the terminal's width when it is narrower.
  int width = 80;
};

Terminal DetectTerminal();

enum class Color { kBold, kDim, kRed, kGreen, kYellow, kCyan };

// `text` in `color` when `enabled`, else `text` unchanged.
std::string Paint(bool enabled, Color color, absl::string_view text);

// A full-screen view on standard output for as long as the object lives: the alternate
// screen, the cursor hidden, and the keyboard read a key at a time without echo (Ctrl-C
// still raises SIGINT). The destructor puts back the terminal modes and the screen.
// REQUIRES: standard input and output are a terminal.
class FullScreen {
 public:
  FullScreen();
  ~FullScreen();
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

  // Replaces what is on the screen with `frame` (lines separated by "\n").
  void Draw(absl::string_view frame);

 private:
  termios saved_{};
  bool restore_modes_ = false;
};

}  // namespace orvalctl

#endif  // ORVALCTL_TERMINAL_H_
