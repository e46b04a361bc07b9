// The bash completion: a function that walks the words before the cursor to learn which
// command they are in and whether the word at the cursor is an option's value, a positional
// argument or a subcommand, then asks that command's tables, written out as case statements
// over the command's path ("orvalctl clean").

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "orvalctl/completion.h"

namespace orvalctl {
namespace {

// What the tables say a value completes to: "file", "folder", "text" or "choice A B...",
// after "many " when it takes any number of values; "" for a flag.
std::string ValueWords(const Argument& arg) {
  // The script reads these words back by pattern, so their spelling must agree with its last case
  // statement.
  std::string kind;
  switch (arg.kind) {
    case ValueKind::kNone:
      // Returns before "many " can be added: an empty answer is how the script knows that no value
      // follows.
      return "";
    case ValueKind::kText:
      kind = "text";
      break;
    case ValueKind::kChoice:
      // For bash and zsh this gives "choice bash zsh"; the script cuts off "choice " and passes
      // the rest to compgen -W, which splits it at blanks, so each choice has to be a single word.
      kind = absl::StrCat("choice ", absl::StrJoin(arg.choices, " "));
      break;
    case ValueKind::kFile:
      kind = "file";
      break;
    case ValueKind::kFolder:
      kind = "folder";
      break;
  }
  // While walking the line, the script forgets a pending value after one word unless it starts
  // with "many", in which case the following words count as values too, up to the next option.
  return arg.repeats ? absl::StrCat("many ", kind) : kind;
}

// The script, from its second character on; @FN@ is the completion function's name, the
// prefix of its tables' names.
constexpr absl::string_view kScript = R"sh(
# bash completion for @PROGRAM@, made by `@PROGRAM@ completion bash` from its command line.

# @FN@_subcommands COMMAND: the subcommands of COMMAND, the program's name and the
# subcommands typed after it ("@PROGRAM@ clean").
@FN@_subcommands() {
  case $1 in
@SUBCOMMANDS@  esac
}

# @FN@_options COMMAND: the options COMMAND accepts.
@FN@_options() {
  case $1 in
@OPTIONS@  esac
}

# @FN@_value COMMAND OPTION: what OPTION's value completes to (file, folder, text or
# "choice A B..."), after "many " when it takes any number of values; nothing for a flag.
@FN@_value() {
  case "$1 $2" in
@VALUES@  esac
}

# @FN@_positional COMMAND N: the same for COMMAND's Nth positional argument.
@FN@_positional() {
  case $1 in
@POSITIONALS@  esac
}

# Completes the word at the cursor: an option, an option's value, a positional argument or a
# subcommand of the command the words before it are in. The line is split at blanks only:
# COMP_WORDS is also split at = and :, which would part an address such as unix:/run/x.sock.
@FN@() {
  local line=${COMP_LINE:0:COMP_POINT} cmd=@QUOTED_PROGRAM@ value= word cur=
  local -a words
  local -i arg=0 i
  read -ra words <<<"$line"
  if [[ $line != *[[:space:]] ]]; then
    cur=${words[-1]}
    unset 'words[-1]'
  fi
  for word in "${words[@]:1}"; do
    if [[ -n $value && $word != -* ]]; then
      [[ $value == many* ]] || value=
      continue
    fi
    value=
    if [[ $word == -*=* ]]; then
      continue  # its value came with it
    elif [[ $word == -* ]]; then
      value=$(@FN@_value "$cmd" "$word")
    elif [[ " $(@FN@_subcommands "$cmd") " == *" $word "* ]]; then
      cmd+=" $word"
      arg=0
    else
      arg+=1
    fi
  done
  COMPREPLY=()
  if [[ $cur == -*=* ]]; then
    value=$(@FN@_value "$cmd" "${cur%%=*}")
    cur=${cur#*=}
  elif [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(@FN@_options "$cmd")" -- "$cur")
    return
  elif [[ -z $value ]]; then
    value=$(@FN@_positional "$cmd" $((arg + 1)))
    ((arg == 0)) && mapfile -t COMPREPLY < <(compgen -W "$(@FN@_subcommands "$cmd")" -- "$cur")
  fi
  value=${value#many }
  case $value in
    file | folder)
      compopt -o filenames 2>/dev/null  # fails only when called outside a completion
      local flag=-f
      [[ $value == folder ]] && flag=-d
      mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen $flag -- "$cur") ;;
    choice\ *)
      mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen -W "${value#choice }" -- "$cur") ;;
  esac
  # Readline replaces only what follows the last of COMP_WORDBREAKS (= and : among them).
  local breaks=${COMP_WORDBREAKS:-$' \t\n'}
  local replaced=${line##*[$breaks]}
  local -i cut=$((${#cur} - ${#replaced}))
  if ((cut > 0)); then
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=${COMPREPLY[i]:cut}; done
  fi
}
complete -F @FN@ @QUOTED_PROGRAM@
)sh";

}  // namespace

// One pass over the commands fills the rows of all four tables, each keyed by the command's path,
// and the rows then replace the markers in kScript. The script builds the same path in `cmd` as it
// meets subcommands, so both sides must join names with one blank.
std::string BashCompletion(const Command& program) {
  const std::string fn = absl::StrCat("_", program.name);
  std::string subcommands, options, values, positionals;
  ForEachCommand(program, [&](const Command& command, const std::string& path) {
    // Quoted because the path holds blanks and stands as a case pattern: 'orvalctl clean' has to
    // match as one literal word.
    const std::string key = ShellQuoted(path);
    std::vector<std::string> subs;
    for (const Command& sub : command.subcommands) subs.push_back(sub.name);
    // A command without subcommands gets no row; the lookup then prints nothing, and the script
    // counts the words after it as positional arguments.
    if (!subs.empty()) {
      absl::StrAppend(&subcommands, "    ", key, ") echo ", ShellQuoted(absl::StrJoin(subs, " ")),
                      " ;;\n");
    }
    std::vector<std::string> names;
    // Inherited options are listed under the subcommand's own path, since the script looks only
    // there. Walk has already left out those whose names the command takes itself, so no parent's
    // row competes with the command's own.
    for (const std::vector<Argument>* list : {&command.options, &command.inherited}) {
      for (const Argument& opt : *list) {
        names.insert(names.end(), opt.names.begin(), opt.names.end());
        // The flag's names are already in the options row; without a values row, the word after it
        // is not mistaken for its value.
        if (opt.kind == ValueKind::kNone) continue;
        std::vector<std::string> keys;
        // All names of an option share one row, as alternatives of one pattern. For an option
        // --item of "tool open" that takes many files, the row is 'tool open --item') echo 'many
        // file' ;;
        for (const std::string& name : opt.names) keys.push_back(ShellQuoted(path + " " + name));
        absl::StrAppend(&values, "    ", absl::StrJoin(keys, " | "), ") echo ",
                        ShellQuoted(ValueWords(opt)), " ;;\n");
      }
    }
    absl::StrAppend(&options, "    ", key, ") echo ", ShellQuoted(absl::StrJoin(names, " ")),
                    " ;;\n");
    // This leaves only the visit of this command, and must stay below the other tables' rows.
    // Going on would write a "fi" without an "if", a syntax error that would break the whole
    // script.
    if (command.positionals.empty()) return;
    absl::StrAppend(&positionals, "    ", key, ")\n");
    for (size_t i = 0; i < command.positionals.size(); ++i) {
      const Argument& arg = command.positionals[i];
      // Positions count from 1, as the script passes arg + 1. A repeating argument takes its own
      // position and all later ones: a repeating PROJECT_PATH in first place gives if (($2 >= 1));
      // then echo 'many folder'. The first true branch answers, so the order of the positionals is
      // kept.
      absl::StrAppend(&positionals, "      ", i == 0 ? "if" : "elif", " (($2 ",
                      arg.repeats ? ">=" : "==", " ", i + 1, ")); then echo ",
                      ShellQuoted(ValueWords(arg)), "\n");
    }
    absl::StrAppend(&positionals, "      fi ;;\n");
  });

  // substr(1) drops the newline that opens the raw string. The replacement is a single pass, so
  // text put in for one marker is not searched for others. A table without rows leaves a case
  // statement without branches, which bash accepts.
  return absl::StrReplaceAll(kScript.substr(1), {{"@FN@", fn},
                                                 {"@PROGRAM@", program.name},
                                                 {"@QUOTED_PROGRAM@", ShellQuoted(program.name)},
                                                 {"@SUBCOMMANDS@", subcommands},
                                                 {"@OPTIONS@", options},
                                                 {"@VALUES@", values},
                                                 {"@POSITIONALS@", positionals}});
}

}  // namespace orvalctl
