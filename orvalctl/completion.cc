/*
 * Reads the CLI::App that parses the command line into a tree of Command values, which the shell
 * generators then print as scripts. Walk goes down the visible subcommands, and Describe turns
 * each option into an Argument whose kind follows from its choices and value name. A command's
 * options are gathered before its subcommands are walked, because a child copies what it inherits
 * from its parent's finished lists. CompletionScript builds the tree anew on each call and hands
 * it to one shell's generator.
 */
#include "orvalctl/completion.h"

#include <algorithm>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"

namespace orvalctl {
namespace {

// CLI11 reads back a type name with each check's description after a ':': "DAYS:NONNEGATIVE",
// "TEXT:{bash,zsh,fish}". The set of an IsMember check is the text in braces.
void ReadTypeName(const CLI::Option& opt, Argument& arg) {
  // Splitting an empty type name still gives one empty field, so fields[0] exists.
  std::vector<std::string> fields = absl::StrSplit(opt.get_type_name(), ':');
  // A positional argument keeps the name Describe has already given it, such as PATH, instead of
  // its type's name.
  if (!opt.get_positional()) arg.value_name = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) {
    absl::string_view field = fields[i];
    if (field.size() >= 2 && field.front() == '{' && field.back() == '}') {
      arg.choices = absl::StrSplit(field.substr(1, field.size() - 2), ',', absl::SkipEmpty());
    }
  }
}

// The order decides: a set of choices wins over the value's name, so a PATH option limited to
// fixed values offers those.
ValueKind KindOf(const Argument& arg) {
  if (!arg.choices.empty()) return ValueKind::kChoice;
  if (absl::EndsWith(arg.value_name, "PATH")) return ValueKind::kFolder;
  if (arg.value_name == "ITEM") return ValueKind::kFile;
  return ValueKind::kText;
}

Argument Describe(const CLI::Option& opt) {
  Argument arg;
  for (const std::string& name : opt.get_snames()) arg.names.push_back("-" + name);
  for (const std::string& name : opt.get_lnames()) arg.names.push_back("--" + name);
  arg.description = opt.get_description();
  arg.required = opt.get_required();
  // A flag leaves before its type name is read, so its kind stays kNone and its value name empty.
  if (opt.get_items_expected_max() == 0) return arg;  // a flag
  if (opt.get_positional()) arg.value_name = opt.get_name(/*positional=*/true);
  ReadTypeName(opt, arg);
  arg.kind = KindOf(arg);
  arg.repeats = opt.get_expected_max() > 1;
  return arg;
}

bool TakesAName(const std::vector<Argument>& options, const std::string& name) {
  return std::any_of(options.begin(), options.end(), [&](const Argument& opt) {
    return std::find(opt.names.begin(), opt.names.end(), name) != opt.names.end();
  });
}

Command Walk(const CLI::App& app, const Command* parent) {
  Command command;
  command.name = app.get_name();
  command.description = app.get_description();
  command.footer = app.get_footer();
  // A subcommand reached from here has a parent app, so get_parent() is not null when `parent` is
  // set.
  if (parent != nullptr && command.footer == app.get_parent()->get_footer()) {
    command.footer.clear();
  }
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_group().empty()) continue;
    Argument arg = Describe(*opt);
    (arg.positional() ? command.positionals : command.options).push_back(std::move(arg));
  }
  if (parent != nullptr && app.get_fallthrough()) {
    // The parent's own options come first, then those it inherited, so a grandparent's option
    // passes down only through a parent that falls through too.
    for (const std::vector<Argument>* from : {&parent->options, &parent->inherited}) {
      for (const Argument& opt : *from) {
        // One shared name drops the whole option: a parent's "-y, --yes" is left out where the
        // subcommand has just "-y".
        bool taken = std::any_of(opt.names.begin(), opt.names.end(), [&](const std::string& n) {
          return TakesAName(command.options, n) || TakesAName(command.inherited, n);
        });
        if (!taken) command.inherited.push_back(opt);
      }
    }
  }
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* sub) {
         return !sub->get_name().empty() && !sub->get_group().empty();
       })) {
    command.subcommands.push_back(Walk(*sub, &command));
  }
  return command;
}

}  // namespace

Command CommandLine(const CLI::App& app) { return Walk(app, nullptr); }

void ForEachCommand(const Command& program,
                    const std::function<void(const Command&, const std::string&)>& visit) {
  // A named std::function, since a lambda held in `auto` could not call itself.
  std::function<void(const Command&, const std::string&)> walk = [&](const Command& command,
                                                                     const std::string& path) {
    visit(command, path);
    for (const Command& sub : command.subcommands) walk(sub, absl::StrCat(path, " ", sub.name));
  };
  walk(program, program.name);
}

std::string ShellQuoted(absl::string_view text) {
  return absl::StrCat("'", absl::StrReplaceAll(text, {{"'", "'\\''"}}), "'");
}

std::string CompletionScript(const CLI::App& app, absl::string_view shell) {
  // These names must match kCompletionShells: a shell listed there without a branch here gets an
  // empty script.
  if (shell == "bash") return BashCompletion(CommandLine(app));
  if (shell == "zsh") return ZshCompletion(CommandLine(app));
  if (shell == "fish") return FishCompletion(CommandLine(app));
  return "";
}

}  // namespace orvalctl
