#include "orvalctl/format/table.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvalctl/format/text.h"

namespace orvalctl::format {
namespace {

constexpr std::string_view kSeparator = "  ";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReset = "\x1b[0m";

// A shrinkable column stops giving up columns at this width, so that what is left of a
// path is still recognisable.
constexpr int kMinShrinkWidth = 12;

// Takes columns from the shrinkable ones, one at a time from the widest (the leftmost of
// equals), until the table fits in `width` or none of them can give up more.
void Shrink(const std::vector<Column>& columns, int width, std::vector<int>& widths) {
  std::vector<int> floors(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    floors[i] = std::max(kMinShrinkWidth, DisplayWidth(columns[i].title));
  }
  int total = static_cast<int>(kSeparator.size()) * (static_cast<int>(widths.size()) - 1);
  for (int w : widths) total += w;
  while (total > width) {
    int widest = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].shrink || widths[i] <= floors[i]) continue;
      if (widest < 0 || widths[i] > widths[widest]) widest = static_cast<int>(i);
    }
    if (widest < 0) return;  // left wider than asked
    --widths[widest];
    --total;
  }
}

}  // namespace

Table::Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

void Table::AddRow(std::vector<std::string> cells) {
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

void Table::SetFooter(std::vector<std::string> cells) {
  cells.resize(columns_.size());
  footer_ = std::move(cells);
}

std::string Table::Render(int width, bool color) const {
  if (columns_.empty()) return "";
  std::vector<std::string> titles;
  for (const Column& column : columns_) titles.push_back(column.title);
  std::vector<const std::vector<std::string>*> lines = {&titles};
  for (const auto& row : rows_) lines.push_back(&row);
  if (!footer_.empty()) lines.push_back(&footer_);

  std::vector<int> widths(columns_.size(), 0);
  for (const auto* cells : lines) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth((*cells)[i]));
    }
  }
  Shrink(columns_, width, widths);

  std::string out;
  for (size_t l = 0; l < lines.size(); ++l) {
    std::string line;
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) line.append(kSeparator);
      const std::string& cell = (*lines[l])[i];
      const std::string text = columns_[i].shrink ? TruncateMiddle(cell, widths[i]) : cell;
      line.append(Pad(text, widths[i], columns_[i].align == Align::kLeft));
    }
    // Padding the last column would leave blanks at the end, and so would empty cells at
    // the end of a row; neither shows, so neither is written.
    line.erase(line.find_last_not_of(' ') + 1);
    const bool bold = color && (l == 0 || (!footer_.empty() && l == lines.size() - 1));
    if (bold) out.append(kBold);
    out.append(line);
    if (bold) out.append(kReset);
    out.push_back('\n');
  }
  return out;
}

}  // namespace orvalctl::format
