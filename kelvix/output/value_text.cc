/*
 * Formats sensor values through std::to_chars without a precision, which gives the shortest digits
 * that restore the same double, whatever the locale. ValueText and JsonNumber share that step and
 * differ in where they switch to an exponent. The remaining helpers measure and lower text for the
 * output kinds.
 */
#include "kelvix/output/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvix::output {
namespace {

std::string ToChars(double value, std::chars_format format) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Shortest digits, decimal exponent of the first digit.
int DecimalExponent(double value) {
  // 1200 becomes "1.2e+03", and atoi reads "+03" as 3.
  const std::string text = ToChars(value, std::chars_format::scientific);
  const size_t e = text.find('e');
  return e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
}

std::string NonFinite(double value) {
  // NaN must be tested first: it is not above 0 and would otherwise come out as "-Inf".
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string ValueText(const SensorValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  const double number = std::get<double>(value);
  if (!std::isfinite(number)) return NonFinite(number);
  if (number == 0) return ToChars(number, std::chars_format::fixed);
  const int exponent = DecimalExponent(number);
  // So 0.0001 and 999999 stay plain, while 0.00001 gives "1e-05" and 1000000 gives "1e+06".
  if (exponent < -4 || exponent >= 6) return ToChars(number, std::chars_format::scientific);
  return ToChars(number, std::chars_format::fixed);
}

std::string JsonNumber(double value) {
  const double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    std::string text = ToChars(value, std::chars_format::scientific);
    // One exponent digit where one will do: "1e-07" reads better as "1e-7".
    const size_t n = text.size();
    // The pattern needs a zero right after the minus, so "1e-10" keeps both digits. The length
    // test keeps n - 4 from wrapping.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
    return text;
  }
  return ToChars(value, std::chars_format::fixed);
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  // UTF-8 continuation bytes have the top bits 10 and are not counted: "°C" is three bytes but two
  // columns.
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;
  return width;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace kelvix::output
