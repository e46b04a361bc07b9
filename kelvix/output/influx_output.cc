// InfluxDB line protocol: one line per sensor,
//   <name>,sensortype=<group>,unit=<unit>[,key=<key>] value=<number> <nanoseconds>
// with names, groups and keys lowered and blanks turned into "_". The time is taken once per
// group so that one reading's lines share a time stamp.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelvix/output/kinds.h"
#include "kelvix/output/natural_sort.h"
#include "kelvix/output/value_text.h"

namespace kelvix::output::internal {
namespace {

std::string Tag(std::string_view text) {
  std::string tag = AsciiLower(text);
  for (char& c : tag) {
    if (c == ' ') c = '_';
  }
  return tag;
}

std::string RemoveAll(std::string text, std::string_view what) {
  for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
  return text;
}

class InfluxOutput : public Output {
 public:
  explicit InfluxOutput(std::ostream& out) : out_(out) {}

  void All(const GroupMap& groups) override {
    for (const std::string& name : NaturalKeys(groups)) Group(name, groups.at(name));
  }

 protected:
  void Group(const std::string& name, const SensorMap& sensors) override {
    if (sensors.empty()) return;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::string sensortype = Tag(name);
    for (const auto& [sensor_name, sensor] : sensors) {
      // "45.2 °C" gives the field 45.2 and the unit c; " 800 rpm" 800 and rpm; a count or a
      // flag has no unit.
      const std::string text = ValueText(sensor.value);
      std::string_view value_text = text;
      value_text.remove_prefix(std::min(value_text.find_first_not_of(' '), value_text.size()));
      const size_t blank = value_text.find(' ');
      const std::string_view field = value_text.substr(0, blank);
      std::string unit = "none";
      if (blank != std::string_view::npos) {
        const std::string_view rest = value_text.substr(blank + 1);
        unit = AsciiLower(RemoveAll(std::string(rest.substr(0, rest.find(' '))), "°"));
      }
      const std::string key_tag = sensor.key.empty() ? "" : Tag(",key=" + sensor.key);
      out_ << Tag(sensor_name) << ",sensortype=" << sensortype << ",unit=" << unit << key_tag
           << " value=" << field << ' ' << now << '\n';
    }
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<Output> NewInfluxOutput(std::ostream& out) {
  return std::make_unique<InfluxOutput>(out);
}

}  // namespace kelvix::output::internal
