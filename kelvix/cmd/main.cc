// kelvix: prints the SMC and HID sensors of this machine, one sensor group per sub-command,
// as a table, JSON or InfluxDB lines.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "kelvix/hid/hid.h"
#include "kelvix/output/assemble.h"
#include "kelvix/output/output.h"
#include "kelvix/smc/readers.h"

namespace {

using kelvix::output::MergeAll;
using kelvix::output::MergeGroup;
using kelvix::output::Output;

// The root's help. Parsers that list commands one line each would show the short text; ours
// shows the long one on the root's own help page.
constexpr const char* kShortHelp = "Apple SMC information tool";
constexpr const char* kLongHelp =
    "Apple SMC CLI tool that can decode and display temperature, fans, battery, power, voltage "
    "and current\ninformation for various hardware in your Apple Mac hardware.";
constexpr const char* kOutputHelp = "Output format (ascii, table, json, influx)";

// The SMC side is always read first: when the SMC cannot be reached the command ends there,
// before the HID services are asked for anything.
absl::Status All(Output& out) {
  const absl::StatusOr<kelvix::GroupMap> smc = kelvix::smc::GetAll();
  if (!smc.ok()) return smc.status();
  out.All(MergeAll(*smc, kelvix::hid::GetAll()));
  return absl::OkStatus();
}

// One group, as All reads it: the SMC side first, then the HID side merged in (none when
// `read_hid` is null), shown with `show`.
absl::Status OneGroup(Output& out, absl::StatusOr<kelvix::SensorMap> (*read_smc)(),
                      kelvix::SensorMap (*read_hid)(),
                      void (Output::*show)(const kelvix::SensorMap&)) {
  const absl::StatusOr<kelvix::SensorMap> smc = read_smc();
  if (!smc.ok()) return smc.status();
  (out.*show)(read_hid != nullptr ? MergeGroup(*smc, read_hid()) : *smc);
  return absl::OkStatus();
}

absl::Status Battery(Output& out) {
  return OneGroup(out, kelvix::smc::GetBattery, nullptr, &Output::Battery);
}
absl::Status Current(Output& out) {
  return OneGroup(out, kelvix::smc::GetCurrent, kelvix::hid::GetCurrent, &Output::Current);
}
absl::Status Fans(Output& out) {
  return OneGroup(out, kelvix::smc::GetFans, nullptr, &Output::Fans);
}
absl::Status Power(Output& out) {
  return OneGroup(out, kelvix::smc::GetPower, nullptr, &Output::Power);
}
absl::Status Temperature(Output& out) {
  return OneGroup(out, kelvix::smc::GetTemperature, kelvix::hid::GetTemperature,
                  &Output::Temperature);
}
absl::Status Voltage(Output& out) {
  return OneGroup(out, kelvix::smc::GetVoltage, kelvix::hid::GetVoltage, &Output::Voltage);
}

struct Command {
  const char* name;
  std::vector<const char*> aliases;
  const char* help;
  absl::Status (*run)(Output&);
};

const Command kCommands[] = {
    {"all", {"everything", "*"}, "Display all known sensors, fans and battery status", All},
    {"batt", {"battery", "bat"}, "Display battery status", Battery},
    {"curr", {"current", "cur"}, "Display current sensors", Current},
    {"fans", {"fan"}, "Display fans status", Fans},
    {"power", {"pow"}, "Display power sensors", Power},
    {"temp", {"temperature", "tmp"}, "Display temperature sensors", Temperature},
    {"volt", {"voltage", "vol"}, "Display voltage sensors", Voltage},
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(kLongHelp, "kelvix");
  app.footer(std::string("kelvix: ") + kShortHelp);
  app.require_subcommand(0, 1);

  // One variable behind every -o, so the option counts wherever it is written.
  std::string output = "table";
  app.add_option("-o,--output", output, kOutputHelp)->capture_default_str();

  std::vector<std::pair<CLI::App*, const Command*>> subcommands;
  for (const Command& command : kCommands) {
    CLI::App* sub = app.add_subcommand(command.name, command.help);
    for (const char* alias : command.aliases) sub->alias(alias);
    sub->add_option("-o,--output", output, kOutputHelp)->capture_default_str();
    subcommands.emplace_back(sub, &command);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);  // help on stdout, or the parser's own error text
    if (status == 0) return 0;
    std::cout << error.what() << '\n';
    return 1;
  }

  const Command* chosen = &kCommands[0];  // no sub-command: everything
  for (const auto& [sub, command] : subcommands) {
    if (sub->parsed()) chosen = command;
  }
  const std::unique_ptr<Output> out = kelvix::output::OutputFactory(output, std::cout);
  // Without the SMC the tool has nothing to show.
  if (const absl::Status status = chosen->run(*out); !status.ok()) {
    std::fprintf(stderr, "%s\n", std::string(status.message()).c_str());
    return 1;
  }
  return 0;
}
