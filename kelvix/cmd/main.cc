// kelvix: prints the SMC and HID sensors of this machine, one sensor group per sub-command,
// as a table, JSON or InfluxDB lines.

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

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

// The SMC side is always read first: when the SMC cannot be reached the process ends there,
// before the HID services are asked for anything.
void All(Output& out) {
  const kelvix::GroupMap smc = kelvix::smc::GetAll();
  out.All(MergeAll(smc, kelvix::hid::GetAll()));
}
void Battery(Output& out) { out.Battery(kelvix::smc::GetBattery()); }
void Current(Output& out) {
  const kelvix::SensorMap smc = kelvix::smc::GetCurrent();
  out.Current(MergeGroup(smc, kelvix::hid::GetCurrent()));
}
void Fans(Output& out) { out.Fans(kelvix::smc::GetFans()); }
void Power(Output& out) { out.Power(kelvix::smc::GetPower()); }
void Temperature(Output& out) {
  const kelvix::SensorMap smc = kelvix::smc::GetTemperature();
  out.Temperature(MergeGroup(smc, kelvix::hid::GetTemperature()));
}
void Voltage(Output& out) {
  const kelvix::SensorMap smc = kelvix::smc::GetVoltage();
  out.Voltage(MergeGroup(smc, kelvix::hid::GetVoltage()));
}

struct Command {
  const char* name;
  std::vector<const char*> aliases;
  const char* help;
  void (*run)(Output&);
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
  chosen->run(*out);
  return 0;
}
