#ifndef ORVALCTL_COMPLETION_H_
#define ORVALCTL_COMPLETION_H_

// orvalctl's shell completions and manual page, made from the command definitions themselves
// (the CLI::App that parses the command line), so that neither can drift from what the
// program accepts.
//
//   orvalctl completion bash > /usr/share/bash-completion/completions/orvalctl
//   orvalctl manual | man -l -
//
// Both read the command line through one description of it, CommandLine(app): each command
// with its options, positional arguments and visible subcommands. What a value completes to
// follows from the value's name, the option's type name (type_name("DAYS")) or a positional
// argument's name:
//   - a fixed set of values (a CLI::IsMember check): those values;
//   - a name ending in PATH (PATH, PROJECT_PATH): folder names;
//   - ITEM (a name or a path): file and folder names;
//   - anything else: nothing, the value is free text.
// A subcommand or option in the empty group (group("")) is hidden: left out of both.

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "absl/strings/string_view.h"

namespace orvalctl {

// The shells CompletionScript knows.
inline constexpr const char* kCompletionShells[] = {"bash", "zsh", "fish"};

// A completion script for `shell` ("bash", "zsh" or "fish") that completes the subcommands of
// `app`, their options and the global ones, and paths where an option or argument takes one.
// Hidden subcommands (an empty group) are left out. "" for another shell.
//   bash: for bash-completion's completions folder, or to source;
//   zsh:  an autoloaded function file _NAME for $fpath (#compdef), or to source after
//         compinit;
//   fish: for fish's vendor_completions.d, or to source.
std::string CompletionScript(const CLI::App& app, absl::string_view shell);

// The manual page of `app` in roff (man(7)) for section 1: name, synopsis, description, the
// global options, each subcommand with its arguments and options (and its footer where it has
// its own), the footer text, `version`, and orvald(1) to see also. Renders without warnings
// (groff -ww).
std::string ManPage(const CLI::App& app, absl::string_view version);

// What follows describes the command line for the generators above.

// What an option or a positional argument takes.
enum class ValueKind {
  kNone,    // nothing: a flag
  kText,    // free text: nothing to complete
  kChoice,  // one of Argument::choices
  kFile,    // a file or folder name
  kFolder,  // a folder name
};

// An option or a positional argument.
struct Argument {
  std::vector<std::string> names;  // with their dashes, short ones first: "-y", "--yes";
                                   // empty for a positional argument
  std::string value_name;          // "DAYS"; a positional argument's name; "" for a flag
  std::string description;
  ValueKind kind = ValueKind::kNone;
  std::vector<std::string> choices;  // kChoice only
  bool repeats = false;              // takes any number of values
  bool required = false;

  bool positional() const { return names.empty(); }
};

// A command: the program itself or one of its subcommands.
struct Command {
  std::string name;  // the program's name, or the subcommand's
  std::string description;
  std::string footer;                 // "" where a subcommand only repeats its parent's
  std::vector<Argument> options;      // its own options, in the order of definition
  std::vector<Argument> positionals;  // in the order they are read
  // Its parents' options that it accepts too (fallthrough), but not those whose names its own
  // options take.
  std::vector<Argument> inherited;
  std::vector<Command> subcommands;  // the visible ones
};

// `app` as the generators see it; hidden subcommands and options left out.
Command CommandLine(const CLI::App& app);

// The generators behind CompletionScript, one a shell.
std::string BashCompletion(const Command& program);
std::string ZshCompletion(const Command& program);
std::string FishCompletion(const Command& program);

// What the generators share.

// Calls `visit(command, path)` for `program` and every subcommand below it, parents first;
// `path` is the command's name after its parents', blank-separated: "orvalctl clean".
void ForEachCommand(const Command& program,
                    const std::function<void(const Command&, const std::string&)>& visit);

// `text` as one word for bash and zsh: in single quotes, a quote in it written '\''.
std::string ShellQuoted(absl::string_view text);

}  // namespace orvalctl

#endif  // ORVALCTL_COMPLETION_H_
