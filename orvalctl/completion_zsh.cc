// The zsh completion: one function per command, each an _arguments call with the command's
// options and positional arguments; a command with subcommands offers their names, then
// hands the words from the subcommand on to the subcommand's function.

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "orvalctl/completion.h"

namespace orvalctl {
namespace {

// A description inside an _arguments argument: brackets and colons end it unless escaped.
std::string Escaped(absl::string_view text) {
  // All four are replaced in one pass, so the backslashes added here are not doubled again: "a:b"
  // becomes "a\:b".
  return absl::StrReplaceAll(text, {{"\\", "\\\\"}, {"[", "\\["}, {"]", "\\]"}, {":", "\\:"}});
}

// _arguments' action for a value.
std::string Action(const Argument& arg) {
  switch (arg.kind) {
    case ValueKind::kChoice:
      // A list in parentheses is offered as it stands, "(bash zsh)" for those two choices.
      return absl::StrCat("(", absl::StrJoin(arg.choices, " "), ")");
    case ValueKind::kFile:
      return "_files";
    case ValueKind::kFolder:
      return "_files -/";
    case ValueKind::kNone:
    case ValueKind::kText:
      break;
  }
  return " ";  // a value is due, but nothing completes it
}

// One _arguments argument a name of `opt`: "(-y --yes)-y[do not ask]",
// "--addr=[address]:TEXT: ".
void AppendOptionDefinitions(const Argument& opt, std::string& out) {
  std::string exclusive;
  // The names in parentheses exclude each other: once -y is on the line, zsh no longer offers
  // --yes.
  if (opt.names.size() > 1) exclusive = absl::StrCat("(", absl::StrJoin(opt.names, " "), ")");
  for (const std::string& name : opt.names) {
    std::string def = absl::StrCat(opt.repeats ? "*" : "", exclusive, name);
    // Both forms also accept the value as the next word. A size of 2 is a dash and one letter,
    // hence a short name.
    if (opt.kind != ValueKind::kNone) def += name.size() == 2 ? "+" : "=";  // -dVALUE, --d=VALUE
    if (!opt.description.empty()) absl::StrAppend(&def, "[", Escaped(opt.description), "]");
    if (opt.kind != ValueKind::kNone) {
      absl::StrAppend(&def, ":", Escaped(opt.value_name), ":", Action(opt));
    }
    absl::StrAppend(&out, " \\\n    ", ShellQuoted(def));
  }
}

// "tool open" becomes "_tool_open". Definitions and calls both get their names here, so they
// agree.
std::string FunctionName(const std::string& path) {
  return absl::StrCat("_", absl::StrReplaceAll(path, {{" ", "_"}}));
}

// A command without subcommands needs just the _arguments call, whose status becomes the
// function's. One with subcommands uses two states: `command` offers their names for the first
// word, `argument` calls the function of the subcommand already typed.
std::string CommandFunction(const Command& command, const std::string& path) {
  const std::string fn = FunctionName(path);
  std::string defs;
  for (const std::vector<Argument>* list : {&command.options, &command.inherited}) {
    for (const Argument& opt : *list) AppendOptionDefinitions(opt, defs);
  }
  for (const Argument& arg : command.positionals) {
    // "*:" takes all remaining words, ":" one required word and "::" one optional word, so a
    // required PATH gives ":PATH:_files -/". Repeating is tested first and hides whether the
    // argument is required.
    const char* position = arg.repeats ? "*:" : arg.required ? ":" : "::";
    absl::StrAppend(&defs, " \\\n    ",
                    ShellQuoted(absl::StrCat(position, Escaped(arg.value_name), ":", Action(arg))));
  }
  std::string out = absl::StrCat("# ", path, "\n", fn, "() {\n");
  if (command.subcommands.empty()) {
    absl::StrAppend(&out, "  _arguments", defs, "\n}\n");
    return out;
  }
  // With -C, _arguments changes curcontext, so the function works on a local copy. The "*::" form
  // cuts `words` down to the remaining arguments, which puts the subcommand's name in $words[1]
  // for the case below. `ret` stays 1 until something has been offered.
  absl::StrAppend(&out, "  local curcontext=$curcontext state state_descr line ret=1\n",
                  "  typeset -A opt_args\n", "  _arguments -C", defs, " \\\n",
                  "    ': :->command' \\\n", "    '*:: :->argument' && ret=0\n",
                  "  case $state in\n", "    command)\n", "      local -a commands=(\n");
  for (const Command& sub : command.subcommands) {
    // _describe splits each entry at the first unescaped colon, so only the name needs its colons
    // escaped.
    absl::StrAppend(&out, "        ",
                    ShellQuoted(absl::StrCat(absl::StrReplaceAll(sub.name, {{":", "\\:"}}), ":",
                                             sub.description)),
                    "\n");
  }
  // The context's last two fields give way to the command's name, without the leading underscore,
  // and the subcommand: "tool-open:" for "tool open".
  absl::StrAppend(&out, "      )\n", "      _describe -t commands ", ShellQuoted(path + " command"),
                  " commands && ret=0 ;;\n", "    argument)\n",
                  "      curcontext=${curcontext%:*:*}:", FunctionName(path).substr(1),
                  "-$words[1]:\n", "      case $words[1] in\n");
  for (const Command& sub : command.subcommands) {
    // The path is joined as ForEachCommand joins it, so the name called here is the one defined
    // for that subcommand.
    absl::StrAppend(&out, "        ", ShellQuoted(sub.name), ") ",
                    FunctionName(absl::StrCat(path, " ", sub.name)), " && ret=0 ;;\n");
  }
  absl::StrAppend(&out, "      esac ;;\n", "  esac\n", "  return ret\n", "}\n");
  return out;
}

}  // namespace

std::string ZshCompletion(const Command& program) {
  // compinit looks for #compdef on a file's first line, so nothing may come before it.
  std::string script =
      absl::StrCat("#compdef ", program.name, "\n", "# zsh completion for ", program.name,
                   ", made by `", program.name, " completion zsh` from its command line:\n",
                   "# a function file for $fpath, or a script to source after compinit.\n");
  ForEachCommand(program, [&](const Command& command, const std::string& path) {
    absl::StrAppend(&script, "\n", CommandFunction(command, path));
  });
  const std::string fn = FunctionName(program.name);
  // When autoloaded, the file's body runs as the first call of the function, so after defining the
  // functions it must call the program's own with the same arguments, or the first completion
  // would offer nothing. When sourced there is no completion under way, and compdef registers the
  // function instead.
  absl::StrAppend(&script, "\n", "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n", "  ", fn,
                  " \"$@\"\n", "else\n", "  compdef ", fn, " ", ShellQuoted(program.name), "\n",
                  "fi\n");
  return script;
}

}  // namespace orvalctl
