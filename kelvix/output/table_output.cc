// Tables: one per group, titled with the group name, rows in natural order of the sensor names.
// The plain style draws its frame with "+", "-" and "|"; the coloured style drops the frame
// and paints the title, header and alternate rows with ANSI colours instead.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/str_cat.h"
#include "kelvix/output/kinds.h"
#include "kelvix/output/natural_sort.h"
#include "kelvix/output/value_text.h"

namespace kelvix::output::internal {
namespace {

constexpr size_t kColumns = 4;
constexpr size_t kValueColumn = 2;  // right-aligned; every other column is left-aligned
using Row = std::vector<std::string>;

std::string Pad(std::string_view text, size_t width, bool right) {
  const size_t width_now = DisplayWidth(text);
  const std::string fill(width > width_now ? width - width_now : 0, ' ');
  return right ? fill + std::string(text) : std::string(text) + fill;
}

// The value right-aligned to at least 8 columns, so short readings line up.
std::string ValueCell(const SensorValue& value) { return Pad(ValueText(value), 8, true); }

class TableOutput : public Output {
 public:
  TableOutput(std::ostream& out, bool coloured) : out_(out), coloured_(coloured) {}

  void All(const GroupMap& groups) override {
    for (const std::string& name : NaturalKeys(groups)) Group(name, groups.at(name));
  }

 protected:
  void Group(const std::string& name, const SensorMap& sensors) override {
    if (sensors.empty()) return;
    std::vector<Row> rows;
    for (const std::string& sensor_name : NaturalKeys(sensors)) {
      const Sensor& sensor = sensors.at(sensor_name);
      rows.push_back({sensor_name, sensor.key, ValueCell(sensor.value), sensor.type});
    }
    Render(name, {"Description", "Key", "Value", "Type"}, rows);
    out_ << '\n';
  }

 private:
  void Render(const std::string& title, const Row& header, const std::vector<Row>& rows) {
    std::vector<size_t> widths(kColumns);
    for (size_t c = 0; c < kColumns; ++c) {
      widths[c] = DisplayWidth(header[c]);
      for (const Row& row : rows) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    // Inner width of a row: cells with one blank either side, joined by one separator.
    size_t inner = kColumns - 1;
    for (size_t w : widths) inner += w + 2;
    if (DisplayWidth(title) + 2 > inner) {  // a long title widens the last column
      widths.back() += DisplayWidth(title) + 2 - inner;
      inner = DisplayWidth(title) + 2;
    }
    const size_t left = (inner - DisplayWidth(title)) / 2;
    const std::string title_line =
        std::string(left, ' ') + title + std::string(inner - left - DisplayWidth(title), ' ');

    if (coloured_) {
      Line(kTitleColour, title_line);
      Line(kHeaderColour, Cells(header, widths, " "));
      for (size_t r = 0; r < rows.size(); ++r) {
        Line(r % 2 == 0 ? kRowColour : kOtherRowColour, Cells(rows[r], widths, " "));
      }
      return;
    }
    std::string rule = "+";
    for (size_t w : widths) rule += std::string(w + 2, '-') + "+";
    const std::string full_rule = absl::StrCat("+", std::string(inner, '-'), "+");
    out_ << full_rule << '\n' << '|' << title_line << "|\n" << rule << '\n';
    out_ << '|' << Cells(header, widths, "|") << "|\n" << rule << '\n';
    for (const Row& row : rows) out_ << '|' << Cells(row, widths, "|") << "|\n";
    out_ << rule << '\n';
  }

  static std::string Cells(const Row& row, const std::vector<size_t>& widths,
                           std::string_view separator) {
    std::string line;
    for (size_t c = 0; c < kColumns; ++c) {
      if (c > 0) line += separator;
      line += ' ' + Pad(row[c], widths[c], c == kValueColumn) + ' ';
    }
    return line;
  }

  void Line(std::string_view colour, const std::string& text) {
    out_ << colour << text << "\x1b[0m\n";
  }

  // Bright style: bold black on bright cyan for the title, black on cyan for the header, and
  // rows alternating between bright white and white backgrounds.
  static constexpr std::string_view kTitleColour = "\x1b[1;30;106m";
  static constexpr std::string_view kHeaderColour = "\x1b[1;30;46m";
  static constexpr std::string_view kRowColour = "\x1b[30;107m";
  static constexpr std::string_view kOtherRowColour = "\x1b[30;47m";

  std::ostream& out_;
  bool coloured_;
};

}  // namespace

std::unique_ptr<Output> NewTableOutput(std::ostream& out, bool coloured) {
  return std::make_unique<TableOutput>(out, coloured);
}

}  // namespace kelvix::output::internal
