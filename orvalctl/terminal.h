#ifndef ORVALCTL_TERMINAL_H_
#define ORVALCTL_TERMINAL_H_

// What orvalctl's output goes to, and the little it does with a terminal: colour, a line
// that redraws itself, and a full-screen view that gives the terminal back as it found it.

#include <string>
#include "absl/strings/string_view.h"

namespace orvalctl {

// Wide enough for any line, and still far from overflowing when columns are taken from it.
inline constexpr int kNoWidthLimit = 1 << 24;

struct Terminal {
  bool stdin_tty = false;
  bool stdout_tty = false;
  bool stderr_tty = false;
  // Colour on standard output: only on a terminal, and never when NO_COLOR is set to a
  // text that is not empty.
  bool color = false;
  // The width output is fitted to: the terminal's width on a terminal; otherwise kNoWidthLimit,
  // so that nothing written to a file or a pipe is cut.
  int width = kNoWidthLimit;
};

Terminal DetectTerminal();

// The width of the terminal on descriptor `fd`: its number of columns, or 80 when it does not
// say. REQUIRES: `fd` is a terminal.
int TerminalWidth(int fd);

enum class Color { kBold, kDim, kRed, kGreen, kYellow, kCyan };

// `text` in `color` when `enabled`, else `text` unchanged.
std::string Paint(bool enabled, Color color, absl::string_view text);

// A full-screen view on standard output for as long as the object lives: the alternate
// screen, the cursor hidden, and the keyboard read a key at a time without echo (Ctrl-C
// still raises SIGINT). The destructor puts back the terminal modes and the screen; so does
// RestoreTerminalInSignalHandler, for a process that ends before the destructor runs. One
// object at a time. REQUIRES: standard input and output are a terminal.
class FullScreen {
 public:
  FullScreen();
  ~FullScreen();
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

  // Replaces what is on the screen with `frame` (lines separated by "\n").
  void Draw(absl::string_view frame);
};

// While a FullScreen lives, puts back the terminal as that object's destructor would (the
// modes, the main screen, the cursor); otherwise does nothing. Async-signal-safe: for a
// signal handler about to let the signal end the process.
void RestoreTerminalInSignalHandler();

}  // namespace orvalctl

#endif  // ORVALCTL_TERMINAL_H_
