#ifndef ORVALCTL_FORMAT_TABLE_H_
#define ORVALCTL_FORMAT_TABLE_H_

// A text table for a terminal: a header line, the rows, and optionally a footer line (a
// total), columns separated by two blanks, no frame. Cells are plain text (no escape
// sequences). When the table is wider than the width it is given, the columns marked
// `shrink` give up columns, the widest first (the leftmost of equals), each down to no less
// than 12 columns or its title's width, whichever is more, and their cells are cut in the
// middle (TruncateMiddle); if that is not enough the table is left wider than asked. The
// last column is not padded on the right, and the blanks that empty cells at the end of a
// line would leave are dropped, so no line ends in blanks.
//
//   Table t({{"PROJECT", Align::kLeft, true}, {"SIZE", Align::kRight}});
//   t.AddRow({"/home/me/code/app", "1.5 GiB"});
//   t.SetFooter({"total", "1.5 GiB"});
//   std::cout << t.Render(80, /*color=*/false);
//
// gives
//
//   PROJECT               SIZE
//   /home/me/code/app  1.5 GiB
//   total              1.5 GiB
//
// With `color`, the header is bold (ESC "[1m" ... ESC "[0m") and so is the footer; the
// escapes are added around the padded text of each such line, so widths are unaffected.

#include <string>
#include <vector>

namespace orvalctl::format {

enum class Align { kLeft, kRight };

struct Column {
  std::string title;
  Align align = Align::kLeft;
  bool shrink = false;  // may be cut in the middle to fit the width
};

class Table {
 public:
  explicit Table(std::vector<Column> columns);

  // REQUIRES: cells.size() == number of columns.
  void AddRow(std::vector<std::string> cells);
  // REQUIRES: cells.size() == number of columns. Replaces an earlier footer.
  void SetFooter(std::vector<std::string> cells);

  bool empty() const { return rows_.empty(); }

  // The lines of the table, each ending in "\n", fitted to `width` columns as above.
  std::string Render(int width, bool color) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> footer_;
};

}  // namespace orvalctl::format

#endif  // ORVALCTL_FORMAT_TABLE_H_
