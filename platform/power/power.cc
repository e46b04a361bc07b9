#include "platform/power/power.h"

#include <errno.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "common/list_folder.h"
#include "common/path.h"
#include "common/read_file.h"
#include "common/status.h"

namespace platform::power {
namespace {

// 10^12 mAh: far beyond any battery, small enough to multiply by 100 in 64 bits.
constexpr int64_t kMaxMah = 1'000'000'000'000;

// One supply's folder.
class Supply {
 public:
  explicit Supply(std::string dir) : dir_(std::move(dir)) {}

  // The file's text without the line feed the kernel ends it with; nothing when the file does
  // not exist.
  absl::StatusOr<std::optional<std::string>> Text(const char* file) const {
    absl::StatusOr<std::string> text = common::ReadFile(common::JoinPath(dir_, file));
    if (!text.ok()) {
      if (common::ErrnoOf(text.status()) == ENOENT) return std::nullopt;
      return text.status();
    }
    return std::string(absl::StripAsciiWhitespace(*text));
  }

  // The file's decimal integer; nothing when the file does not exist.
  absl::StatusOr<std::optional<int64_t>> Number(const char* file) const {
    absl::StatusOr<std::optional<std::string>> text = Text(file);
    if (!text.ok()) return text.status();
    if (!text->has_value()) return std::nullopt;
    int64_t value;
    if (!absl::SimpleAtoi(**text, &value)) {
      return common::Error(absl::StrCat("parse ", common::JoinPath(dir_, file), " \"", **text,
                                        "\": not a decimal integer"));
    }
    return value;
  }

 private:
  const std::string dir_;
};

// A capacity in mAh from the charge files (µAh), or else from the energy files (µWh) and the
// design voltage (µV); 0 when neither gives one.
absl::StatusOr<int64_t> CapacityMah(const Supply& supply, const char* charge_file,
                                    const char* energy_file) {
  absl::StatusOr<std::optional<int64_t>> charge = supply.Number(charge_file);
  if (!charge.ok()) return charge.status();
  if (charge->has_value()) return std::clamp<int64_t>(**charge / 1000, 0, kMaxMah);
  absl::StatusOr<std::optional<int64_t>> energy = supply.Number(energy_file);
  if (!energy.ok()) return energy.status();
  absl::StatusOr<std::optional<int64_t>> volts = supply.Number("voltage_min_design");
  if (!volts.ok()) return volts.status();
  if (!energy->has_value() || !volts->has_value() || **volts <= 0) return 0;
  // µWh / µV is Ah; in 128 bits, as µWh x 1,000 passes 2^63 only past 9 x 10^9 Wh. A figure
  // no battery has is capped, so that what is computed from it cannot overflow either.
  const __int128 mah = static_cast<__int128>(**energy) * 1000 / **volts;
  return static_cast<int64_t>(std::clamp<__int128>(mah, 0, kMaxMah));
}

absl::StatusOr<Battery> ReadBattery(const Supply& supply, std::string name) {
  Battery battery;
  battery.name = std::move(name);
  absl::StatusOr<std::optional<int64_t>> level = supply.Number("capacity");
  if (!level.ok()) return level.status();
  battery.level_percent = *level;
  absl::StatusOr<int64_t> full = CapacityMah(supply, "charge_full", "energy_full");
  if (!full.ok()) return full.status();
  battery.full_mah = *full;
  absl::StatusOr<int64_t> design = CapacityMah(supply, "charge_full_design", "energy_full_design");
  if (!design.ok()) return design.status();
  battery.design_mah = *design;
  absl::StatusOr<std::optional<int64_t>> cycles = supply.Number("cycle_count");
  if (!cycles.ok()) return cycles.status();
  battery.cycle_count = cycles->value_or(0);
  return battery;
}

}  // namespace

PowerSupplies::PowerSupplies(std::string sys_root)
    : class_dir_(common::JoinPath(sys_root, "class/power_supply")) {}

absl::StatusOr<std::optional<Battery>> PowerSupplies::FirstBattery() const {
  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(class_dir_);
  if (!entries.ok()) {
    if (common::ErrnoOf(entries.status()) == ENOENT) return std::nullopt;
    return entries.status();
  }
  for (const common::FolderEntry& entry : *entries) {
    // The class folder holds links to the devices' folders; they are followed.
    const Supply supply(common::JoinPath(class_dir_, entry.name));
    absl::StatusOr<std::optional<std::string>> type = supply.Text("type");
    if (!type.ok()) return type.status();
    if (*type != "Battery") continue;
    absl::StatusOr<std::optional<std::string>> present = supply.Text("present");
    if (!present.ok()) return present.status();
    if (*present == "0") continue;
    absl::StatusOr<Battery> battery = ReadBattery(supply, entry.name);
    if (!battery.ok()) return battery.status();
    return *std::move(battery);
  }
  return std::nullopt;
}

}  // namespace platform::power
