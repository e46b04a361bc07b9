// JSON: one compact object per command, keys in byte order. Each sensor becomes a record
// {"key","type","value","quantity","unit"} in that order, where quantity and unit are split
// out of value texts such as "45.2 °C" for the types whose texts are known to start with a
// number; a value text without a blank keeps the three-field shape.
//
// Written by hand because the number and escaping rules are fixed (45 prints as 45, not
// 45.0; "<", ">" and "&" as \u003c, \u003e, \u0026).

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "kelvix/output/kinds.h"
#include "kelvix/output/value_text.h"

namespace kelvix::output::internal {
namespace {

// Length of the valid UTF-8 sequence at the front of `text`, or 0 when it is not one.
size_t Utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t n;
  uint32_t code;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) { n = 2; code = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { n = 3; code = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { n = 4; code = lead & 0x07; }
  else return 0;
  if (text.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMin[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void AppendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    if (c >= 0x80) {
      const size_t n = Utf8Length(text);
      if (n == 0) {
        out += "\\ufffd";  // not UTF-8: the replacement character, as JSON must be UTF-8
        text.remove_prefix(1);
      } else if (text.substr(0, n) == "\u2028" || text.substr(0, n) == "\u2029") {
        out += text[2] == '\xa8' ? "\\u2028" : "\\u2029";  // line breaks to JavaScript
        text.remove_prefix(n);
      } else {
        out += text.substr(0, n);
        text.remove_prefix(n);
      }
      continue;
    }
    text.remove_prefix(1);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Control characters, and the three that HTML would read as markup.
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendValue(std::string& out, const SensorValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    AppendString(out, *text);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out += *flag ? "true" : "false";
  } else {
    const double number = std::get<double>(value);
    out += std::isfinite(number) ? JsonNumber(number) : "null";
  }
}

bool HasNumberText(const std::string& type) {
  return type == "sp78" || type == "sp87" || type == "flt" || type == "hid";
}

// A decimal number over the whole of `text`.
bool ParseNumber(std::string_view text, double* number) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *number);
  return !text.empty() && ec == std::errc() && ptr == end;
}

absl::Status AppendSensor(std::string& out, const Sensor& sensor) {
  out += "{\"key\":";
  AppendString(out, sensor.key);
  out += ",\"type\":";
  AppendString(out, sensor.type);
  out += ",\"value\":";
  AppendValue(out, sensor.value);

  const auto* text = std::get_if<std::string>(&sensor.value);
  if (text != nullptr && text->find(' ') == std::string::npos) {
    out += '}';
    return absl::OkStatus();
  }
  std::string quantity = "null", unit;
  if (text != nullptr && HasNumberText(sensor.type)) {
    std::string_view rest = *text;
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const size_t blank = rest.find(' ');
    const std::string_view first = rest.substr(0, blank);
    double number;
    if (!ParseNumber(first, &number)) {
      return absl::InvalidArgumentError(
          "cannot read \"" + std::string(first) + "\" as a number");
    }
    if (std::isfinite(number)) quantity = JsonNumber(number);
    if (blank != std::string_view::npos) {
      rest.remove_prefix(blank + 1);
      unit = rest.substr(0, rest.find(' '));
    }
  }
  out += ",\"quantity\":";
  out += quantity;
  out += ",\"unit\":";
  AppendString(out, unit);
  out += '}';
  return absl::OkStatus();
}

absl::Status AppendGroup(std::string& out, const SensorMap& sensors) {
  out += '{';
  bool first = true;
  for (const auto& [name, sensor] : sensors) {  // std::map: byte order of names
    if (!first) out += ',';
    first = false;
    AppendString(out, name);
    out += ':';
    if (absl::Status status = AppendSensor(out, sensor); !status.ok()) return status;
  }
  out += '}';
  return absl::OkStatus();
}

class JsonOutput : public Output {
 public:
  explicit JsonOutput(std::ostream& out) : out_(out) {}

  void All(const GroupMap& groups) override {
    std::string text = "{";
    bool first = true;
    for (const auto& [name, sensors] : groups) {
      if (!first) text += ',';
      first = false;
      AppendString(text, name);
      text += ':';
      if (absl::Status status = AppendGroup(text, sensors); !status.ok()) return Fail(status);
    }
    text += '}';
    out_ << text << '\n';
  }

 protected:
  void Group(const std::string&, const SensorMap& sensors) override {
    std::string text;
    if (absl::Status status = AppendGroup(text, sensors); !status.ok()) return Fail(status);
    out_ << text << '\n';
  }

 private:
  void Fail(const absl::Status& status) {
    out_ << "could not format data: " << status.message() << '\n';
  }

  std::ostream& out_;
};

}  // namespace

std::unique_ptr<Output> NewJsonOutput(std::ostream& out) {
  return std::make_unique<JsonOutput>(out);
}

}  // namespace kelvix::output::internal
