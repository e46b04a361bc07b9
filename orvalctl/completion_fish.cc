// The fish completion: `complete` lines, each under the condition that the words before the
// cursor are in its command; a helper function walks those words, passing over the values of
// options that take one.

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "orvalctl/completion.h"

namespace orvalctl {
namespace {

// `text` as one fish word: in single quotes, where only \ and ' need a backslash.
std::string FishQuoted(absl::string_view text) {
  return absl::StrCat("'", absl::StrReplaceAll(text, {{"\\", "\\\\"}, {"'", "\\'"}}), "'");
}

// The flags of a `complete` line that offer what a value completes to. Files are offered only
// where a line says so (-F): the script turns them off for the program first.
std::string ValueFlags(const Argument& arg) {
  switch (arg.kind) {
    case ValueKind::kNone:
      return "";
    case ValueKind::kText:
      return " -x";
    case ValueKind::kChoice:
      return absl::StrCat(" -x -a ", FishQuoted(absl::StrJoin(arg.choices, " ")));
    case ValueKind::kFile:
      return " -r -F";
    case ValueKind::kFolder:
      return " -x -a '(__fish_complete_directories)'";
  }
  return "";
}

// The script, from its second character on; @FN@ prefixes the names of its functions.
constexpr absl::string_view kScript = R"fish(
# fish completion for @PROGRAM@, made by `@PROGRAM@ completion fish` from its command line.

# @FN@_takes_value COMMAND... OPTION: whether OPTION of COMMAND (the program's name and the
# subcommands typed after it) takes a value.
function @FN@_takes_value
    contains -- "$argv"@TAKES_VALUE@
end

# @FN@_subcommands COMMAND...: COMMAND's subcommands, one a line.
function @FN@_subcommands
    switch "$argv"
@SUBCOMMANDS@    end
end

# @FN@_at COMMAND...: whether the words before the cursor are in COMMAND.
function @FN@_at
    set -l command @QUOTED_PROGRAM@
    set -l skip 0
    for word in (commandline -opc)[2..-1]
        if test $skip = 1
            set skip 0
        else if string match -q -- '-*' $word
            @FN@_takes_value $command $word; and set skip 1
        else if contains -- $word (@FN@_subcommands $command)
            set -a command $word
        end
    end
    test "$command" = "$argv"
end

complete -c @QUOTED_PROGRAM@ -f
)fish";

}  // namespace

std::string FishCompletion(const Command& program) {
  const std::string fn = absl::StrCat("__", program.name);
  const std::string complete = absl::StrCat("complete -c ", FishQuoted(program.name));
  std::string takes_value, subcommands, lines;
  ForEachCommand(program, [&](const Command& command, const std::string& path) {
    const std::string at = absl::StrCat(complete, " -n ", FishQuoted(fn + "_at " + path));
    if (!command.subcommands.empty()) {
      std::vector<std::string> names;
      for (const Command& sub : command.subcommands) {
        names.push_back(FishQuoted(sub.name));
        absl::StrAppend(&lines, at, " -a ", FishQuoted(sub.name), " -d ",
                        FishQuoted(sub.description), "\n");
      }
      absl::StrAppend(&subcommands, "        case ", FishQuoted(path), "\n",
                      "            printf '%s\\n' ", absl::StrJoin(names, " "), "\n");
    }
    for (const std::vector<Argument>* list : {&command.options, &command.inherited}) {
      for (const Argument& opt : *list) {
        std::string line = at;
        for (const std::string& name : opt.names) {
          const bool is_long = name.size() > 2;
          absl::StrAppend(&line, is_long ? " -l " : " -s ",
                          FishQuoted(name.substr(is_long ? 2 : 1)));
          if (opt.kind != ValueKind::kNone) {
            absl::StrAppend(&takes_value, " \\\n        ", FishQuoted(path + " " + name));
          }
        }
        absl::StrAppend(&lines, line, ValueFlags(opt), " -d ", FishQuoted(opt.description), "\n");
      }
    }
    for (const Argument& arg : command.positionals) {
      if (arg.kind == ValueKind::kText) continue;
      absl::StrAppend(&lines, at, ValueFlags(arg), " -d ", FishQuoted(arg.value_name), "\n");
    }
  });

  return absl::StrCat(
      absl::StrReplaceAll(kScript.substr(1), {{"@FN@", fn},
                                              {"@PROGRAM@", program.name},
                                              {"@QUOTED_PROGRAM@", FishQuoted(program.name)},
                                              {"@TAKES_VALUE@", takes_value},
                                              {"@SUBCOMMANDS@", subcommands}}),
      lines);
}

}  // namespace orvalctl
