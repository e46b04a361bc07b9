#include "platform/iokit/smc_table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "common/read_file.h"
#include "common/status.h"

namespace iokit::internal {
namespace {

constexpr size_t kMaxDataBytes = 32;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable ASCII without the blank: what a key or type may be made of (a type's padding
// blanks are added, never written).
bool IsCodeText(absl::string_view text) {
  for (char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// The line without its comment: "#" starts one at the start of the line or after a blank, so
// a key such as "F#0A" stays intact.
absl::string_view StripComment(absl::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

// Why the line is malformed; empty when it is a key, which is then stored in `table`.
std::string ParseLine(absl::string_view line, SmcKeyTable& table) {
  std::vector<absl::string_view> fields =
      absl::StrSplit(StripComment(line), absl::ByAnyChar(" \t\r"), absl::SkipEmpty());
  if (fields.empty()) return "";
  const absl::string_view key = fields[0];
  if (key.size() != 4 || !IsCodeText(key)) {
    return absl::StrFormat("key \"%s\" is not 4 characters", key);
  }
  if (fields.size() < 2) return absl::StrFormat("key %s has no type", key);
  const absl::string_view type = fields[1];
  if (type.empty() || type.size() > 4 || !IsCodeText(type)) {
    return absl::StrFormat("type \"%s\" is not 1 to 4 characters", type);
  }
  if (fields.size() > 3) {
    return absl::StrFormat("unexpected \"%s\" after the data bytes", fields[3]);
  }
  SmcKey entry;
  entry.type = FourCharCode(type);
  if (fields.size() == 3) {
    const absl::string_view hex = fields[2];
    if (hex.size() % 2 != 0) {
      return absl::StrFormat("data bytes \"%s\" have an odd number of hex digits", hex);
    }
    for (char c : hex) {
      if (HexValue(c) < 0) {
        return absl::StrFormat("data bytes \"%s\" are not hex digits", hex);
      }
    }
    if (hex.size() / 2 > kMaxDataBytes) {
      return absl::StrFormat("%d data bytes, at most %d allowed", hex.size() / 2, kMaxDataBytes);
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
      entry.bytes.push_back(static_cast<uint8_t>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
    }
  }
  table[FourCharCode(key)] = std::move(entry);  // a later line for the same key wins
  return "";
}

}  // namespace

uint32_t FourCharCode(absl::string_view text) {
  uint32_t code = 0;
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    code = (code << 8) | c;
  }
  return code;
}

absl::StatusOr<SmcKeyTable> ParseSmcKeyTable(absl::string_view text, absl::string_view path) {
  SmcKeyTable table;
  int line_number = 0;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    ++line_number;
    const std::string reason = ParseLine(line, table);
    if (!reason.empty()) {
      return absl::InvalidArgumentError(
          absl::StrFormat("IOKIT_SMC_TABLE %s:%d: %s", path, line_number, reason));
    }
  }
  return table;
}

absl::StatusOr<SmcKeyTable> LoadSmcKeyTable() {
  const char* env = std::getenv("IOKIT_SMC_TABLE");
  if (env == nullptr || env[0] == '\0') return SmcKeyTable{};
  const std::string path = env;
  absl::StatusOr<std::string> text = common::ReadFile(path);
  if (!text.ok()) {
    return absl::NotFoundError(
        absl::StrFormat("IOKIT_SMC_TABLE %s: %s", path, strerror(common::ErrnoOf(text.status()))));
  }
  return ParseSmcKeyTable(*text, path);
}

}  // namespace iokit::internal
