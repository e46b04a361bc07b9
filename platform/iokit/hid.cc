// The HID event system side of iokit.h, over Linux hwmon.
//
// Services are listed afresh on every IOHIDEventSystemClientCopyServices from the hwmon
// folder; each holds the path of its *_input file and reads it only when an event is copied,
// so a reading is always current and a sensor that has gone away simply gives no event.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/list_folder.h"
#include "common/path.h"
#include "platform/iokit/cf_object.h"
#include "platform/iokit/iokit.h"

namespace iokit {
namespace {

using internal::HIDService;
using Sensor = HIDService::Sensor;

constexpr char kDefaultHwmonRoot[] = "/sys/class/hwmon";
constexpr int64_t kTemperaturePage = 0xff00;
constexpr int64_t kTemperatureUsage = 5;
constexpr int64_t kPowerPage = 0xff08;
constexpr int64_t kCurrentUsage = 2;
constexpr int64_t kVoltageUsage = 3;
// Sysfs attributes are at most a page; a reading or a name is far shorter.
constexpr size_t kMaxFileSize = 4096;

std::string HwmonRoot() {
  const char* env = std::getenv("IOKIT_HWMON_ROOT");
  return env != nullptr && env[0] != '\0' ? env : kDefaultHwmonRoot;
}

// The whole (small) file; nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[512];
  bool ok = true;
  while (text.size() < kMaxFileSize) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) return std::nullopt;
  return text;
}

std::string WithoutTrailingLineFeeds(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// `text` is `prefix` followed by a decimal number and `suffix`; the number, or nullopt.
std::optional<uint64_t> NumberBetween(std::string_view text, std::string_view prefix,
                                      std::string_view suffix) {
  if (text.size() <= prefix.size() + suffix.size() || !text.starts_with(prefix) ||
      !text.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view digits =
      text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The entry names of a folder (following a symbolic link to it); empty when unreadable.
std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<common::FolderEntry> entries;
  (void)common::ListFolder(path, &entries);  // what was read before a failure still counts
  std::vector<std::string> names;
  for (common::FolderEntry& e : entries) names.push_back(std::move(e.name));
  return names;
}

struct Channel {
  Sensor sensor;
  uint64_t number;
  std::string stem;  // "temp1"
};

std::optional<Channel> ParseChannel(std::string_view file) {
  static constexpr std::tuple<std::string_view, Sensor> kPrefixes[] = {
      {"temp", Sensor::kTemperature}, {"curr", Sensor::kCurrent}, {"in", Sensor::kVoltage}};
  for (const auto& [prefix, sensor] : kPrefixes) {
    if (std::optional<uint64_t> n = NumberBetween(file, prefix, "_input")) {
      return Channel{sensor, *n, std::string(file.substr(0, file.size() - 6))};
    }
  }
  return std::nullopt;
}

// The services of one chip folder, in kind then channel number order.
void AddChipServices(const std::string& chip, std::vector<CFTypeRef>& services,
                     const internal::HIDClient& client) {
  std::vector<Channel> channels;
  for (const std::string& file : FolderEntries(chip)) {
    if (std::optional<Channel> channel = ParseChannel(file)) channels.push_back(*channel);
  }
  std::sort(channels.begin(), channels.end(), [](const Channel& a, const Channel& b) {
    return std::tie(a.sensor, a.number) < std::tie(b.sensor, b.number);
  });
  const std::optional<std::string> name = ReadSmallFile(chip + "/name");
  for (const Channel& channel : channels) {
    int64_t page = kTemperaturePage;
    int64_t usage = kTemperatureUsage;
    if (channel.sensor != Sensor::kTemperature) {
      page = kPowerPage;
      usage = channel.sensor == Sensor::kCurrent ? kCurrentUsage : kVoltageUsage;
    }
    if ((client.usage_page && *client.usage_page != page) ||
        (client.usage && *client.usage != usage)) {
      continue;
    }
    CFStringRef product = nullptr;
    if (name) {
      std::optional<std::string> label =
          ReadSmallFile(common::JoinPath(chip, channel.stem + "_label"));
      const std::string product_text = WithoutTrailingLineFeeds(*name) + " " +
                                       (label ? WithoutTrailingLineFeeds(*label) : channel.stem);
      product = CFStringCreateWithCString(kCFAllocatorDefault, product_text.c_str(),
                                          kCFStringEncodingUTF8);
    }
    services.push_back(
        new HIDService(channel.sensor, common::JoinPath(chip, channel.stem + "_input"), product));
  }
}

// A reading: an optionally signed decimal integer, optionally followed by a line feed.
std::optional<int64_t> ParseReading(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> MatchingNumber(CFDictionaryRef matching, const char* key) {
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  const auto* value = static_cast<CFNumberRef>(CFDictionaryGetValue(matching, k));
  CFRelease(k);
  int64_t n = 0;
  if (!CFNumberGetValue(value, kCFNumberSInt64Type, &n)) return std::nullopt;
  return n;
}

}  // namespace

IOHIDEventSystemClientRef IOHIDEventSystemClientCreate(CFAllocatorRef) {
  return new internal::HIDClient();
}

// Each of "PrimaryUsagePage" and "PrimaryUsage", when present as a number, narrows the
// services; any other key does not, so criteria made only of other keys match everything.
int IOHIDEventSystemClientSetMatching(IOHIDEventSystemClientRef client,
                                      CFDictionaryRef matching) {
  const auto* c = internal::As<internal::HIDClient>(client);
  if (c == nullptr) return 0;
  c->usage_page = MatchingNumber(matching, "PrimaryUsagePage");
  c->usage = MatchingNumber(matching, "PrimaryUsage");
  return 0;
}

CFArrayRef IOHIDEventSystemClientCopyServices(IOHIDEventSystemClientRef client) {
  const auto* c = internal::As<internal::HIDClient>(client);
  if (c == nullptr) return nullptr;
  const std::string root = HwmonRoot();
  std::vector<std::pair<uint64_t, std::string>> chips;
  for (const std::string& entry : FolderEntries(root)) {
    if (std::optional<uint64_t> n = NumberBetween(entry, "hwmon", "")) {
      chips.emplace_back(*n, common::JoinPath(root, entry));
    }
  }
  std::sort(chips.begin(), chips.end());
  std::vector<CFTypeRef> services;
  for (const auto& [number, path] : chips) AddChipServices(path, services, *c);
  // The platform gives no array at all when nothing matches; callers must expect that.
  if (services.empty()) return nullptr;
  return new internal::Array(std::move(services));  // the array takes the references
}

CFTypeRef IOHIDServiceClientCopyProperty(IOHIDServiceClientRef service, CFStringRef key) {
  const auto* s = internal::As<HIDService>(service);
  const auto* name = internal::As<internal::String>(key);
  if (s == nullptr || name == nullptr || name->text != "Product") return nullptr;
  return CFRetain(s->product);
}

IOHIDEventRef IOHIDServiceClientCopyEvent(IOHIDServiceClientRef service, IOHIDEventType type,
                                          int32_t, int64_t) {
  const auto* s = internal::As<HIDService>(service);
  if (s == nullptr) return nullptr;
  const IOHIDEventType own_type = s->sensor == Sensor::kTemperature ? kIOHIDEventTypeTemperature
                                                                    : kIOHIDEventTypePower;
  if (type != own_type) return nullptr;
  const std::optional<std::string> text = ReadSmallFile(s->input_path);
  if (!text) return nullptr;
  const std::optional<int64_t> reading = ParseReading(*text);
  if (!reading) return nullptr;
  const double value = s->sensor == Sensor::kTemperature ? static_cast<double>(*reading) / 1000.0
                                                         : static_cast<double>(*reading);
  return new internal::HIDEvent(IOHIDEventFieldBase(type), value);
}

double IOHIDEventGetFloatValue(IOHIDEventRef event, IOHIDEventField field) {
  const auto* e = internal::As<internal::HIDEvent>(event);
  return e != nullptr && e->field == field ? e->value : 0;
}

}  // namespace iokit
