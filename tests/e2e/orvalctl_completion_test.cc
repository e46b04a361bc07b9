// orvalctl's completion scripts in the shells themselves, and its manual page through groff
// and man. Each shell loads the script that `orvalctl completion SHELL` prints, as it would
// from where the package installs it, and completes lines whose completion is one word: a
// subcommand, an option, a choice, a folder or a file.

#include <ostream>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "absl/time/time.h"
#include "common/process.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// How a shell loads the script at $1 and prints the completions of the line $2, one a line.
struct Shell {
  const char* name;
  const char* script_file;  // the name the script gets, as installed
  std::vector<std::string> argv;
};

// bash: the function `complete -p` names, called as readline calls it (the script reads the
// line, not COMP_WORDS).
constexpr char kBash[] = R"sh(
source "$1" || exit
registered=$(complete -p orvalctl) || exit
fn=${registered#*-F } fn=${fn%% *}
COMP_LINE=$2 COMP_POINT=${#2}
"$fn" orvalctl
printf '%s\n' "${COMPREPLY[@]}"
)sh";

// zsh completes only in its line editor: a second zsh on a pseudo-terminal (zpty) finds the
// script as a function file on $fpath, is typed the line and a Tab, then prints its line;
// what the Tab inserted is the completion. The script is also sourced here, which must
// register it.
constexpr char kZsh[] = R"sh(
autoload -Uz compinit && compinit -u -d ~/.zcompdump-sourced
source "$1" || exit
[[ $_comps[orvalctl] == _orvalctl ]] || { print "not registered: $_comps[orvalctl]"; exit 1; }
zmodload zsh/zpty || exit
zpty z zsh -f -i
zpty -w z "PS1=''; fpath=(${1:h} \$fpath); autoload -Uz compinit; compinit -u -d ~/.zcompdump"
zpty -w z 'show() { print -r -- "LI""NE=[$BUFFER]" }; zle -N show; bindkey "^X" show'
zpty -w -n z "$2"$'\t\x18'
out=
while zpty -r z chunk; do
  out+=$chunk
  [[ $out == *LINE=\[*\]* ]] && break
done
zpty -d z
line=${${out#*LINE=\[}%%\]*}
[[ $line == "$2"* ]] || { print -r -- "no line in: $out"; exit 1; }
print -r -- ${${(z)line}[-1]}
)sh";

// fish: `complete -C` prints each completion, then a tab and its description if it has one.
constexpr char kFish[] = R"sh(
source $argv[1]; or exit 1
complete -C $argv[2] | string match -r '^[^\t]*'
)sh";

void PrintTo(const Shell& shell, std::ostream* os) { *os << shell.name; }

const Shell kShells[] = {
    {"bash", "orvalctl", {"bash", "--norc", "--noprofile", "-c", kBash, "bash"}},
    {"zsh", "_orvalctl", {"zsh", "-f", "-c", kZsh, "zsh"}},
    {"fish", "orvalctl.fish", {"fish", "--no-config", "-c", kFish}},
};

// A line to complete and the one completion it has (a folder without its final "/").
struct Case {
  const char* line;
  const char* completion;
};

// In a folder holding the folder zebra-project and the file zebra-notes.txt.
const Case kCases[] = {
    {"orvalctl sc", "scan"},
    {"orvalctl --addr unix:/x sc", "scan"},  // an option's value is not a command
    {"orvalctl clean --dr", "--dry-run"},
    {"orvalctl scan --js", "--json"},  // the global options also after the command
    {"orvalctl completion fi", "fish"},
    {"orvalctl project zeb", "zebra-project"},  // folders only
    {"orvalctl xcode --clean zebra-n", "zebra-notes.txt"},
};

common::ProcessResult RunIn(const std::vector<std::string>& argv, const std::string& dir,
                            std::vector<std::string> env = {}) {
  return common::RunProcess(
      argv,
      {.combine_stderr = true, .dir = dir, .timeout = absl::Seconds(30), .env = std::move(env)});
}

std::vector<std::string> Lines(absl::string_view text) {
  return absl::StrSplit(absl::StripSuffix(text, "\n"), '\n', absl::SkipEmpty());
}

class CompletionScriptTest : public ::testing::TestWithParam<Shell> {
 protected:
  CompletionScriptTest() {
    tree_.Dir("home");
    tree_.Dir("work/zebra-project");
    tree_.Text("work/zebra-notes.txt", "");
    common::ProcessResult made = common::RunProcess({ORVALCTL_BIN, "completion", GetParam().name});
    EXPECT_TRUE(made.status.ok()) << made.status << made.output;
    tree_.Text(script_, made.output);
  }

  // The completions of `line` in the shell, from the work folder.
  std::vector<std::string> Complete(const std::string& line) {
    std::vector<std::string> argv = GetParam().argv;
    argv.push_back(tree_.Path(script_));
    argv.push_back(line);
    const std::string home = tree_.Path("home");
    common::ProcessResult run =
        RunIn(argv, tree_.Path("work"),
              {"HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_DATA_HOME=" + home,
               "XDG_CACHE_HOME=" + home, "TERM=xterm"});
    EXPECT_TRUE(run.status.ok()) << run.status << "\n" << run.output;
    std::vector<std::string> words = Lines(run.output);
    for (std::string& word : words) word = std::string(absl::StripSuffix(word, "/"));
    return words;
  }

  common::testing::TempTree tree_{"orvalctl_completion"};
  const std::string script_ = std::string("scripts/") + GetParam().script_file;
};

TEST_P(CompletionScriptTest, EachLineCompletesToItsOneWord) {
  for (const Case& c : kCases) {
    EXPECT_THAT(Complete(c.line), ElementsAre(c.completion)) << c.line;
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, CompletionScriptTest, ::testing::ValuesIn(kShells),
                         [](const ::testing::TestParamInfo<Shell>& info) {
                           return std::string(info.param.name);
                         });

// The subcommands `orvalctl --help` lists.
std::vector<std::string> VisibleSubcommands() {
  common::ProcessResult help = common::RunProcess({ORVALCTL_BIN, "--help"});
  EXPECT_TRUE(help.status.ok()) << help.status;
  std::vector<std::string> names;
  bool in_list = false;
  for (absl::string_view line : absl::StrSplit(help.output, '\n')) {
    if (in_list && line.empty()) break;
    if (in_list) {
      line = absl::StripLeadingAsciiWhitespace(line);
      names.emplace_back(line.substr(0, line.find(' ')));
    }
    in_list = in_list || line == "Subcommands:";
  }
  return names;
}

TEST(ManualTest, RendersWithoutWarningsAndNamesEveryVisibleSubcommand) {
  common::testing::TempTree tree("orvalctl_manual");
  common::ProcessResult page = common::RunProcess({ORVALCTL_BIN, "manual"});
  ASSERT_TRUE(page.status.ok()) << page.status;
  tree.Text("orvalctl.1", page.output);

  common::ProcessResult groff =
      RunIn({"groff", "-man", "-Tutf8", "-ww", "-z", tree.Path("orvalctl.1")}, tree.Path(""));
  EXPECT_TRUE(groff.status.ok()) << groff.status;
  EXPECT_THAT(groff.output, IsEmpty());

  common::ProcessResult man = RunIn({"man", "--warnings", "-l", tree.Path("orvalctl.1")},
                                    tree.Path(""), {"MANWIDTH=80", "LC_ALL=C.UTF-8"});
  ASSERT_TRUE(man.status.ok()) << man.status << man.output;
  EXPECT_THAT(man.output, Not(HasSubstr("warning")));
  EXPECT_THAT(man.output, HasSubstr("ORVALCTL(1)"));
  const std::vector<std::string> subcommands = VisibleSubcommands();
  EXPECT_THAT(subcommands, Not(IsEmpty()));
  for (const std::string& name : subcommands) {
    EXPECT_THAT(man.output, HasSubstr("orvalctl " + name + " ")) << name;
  }
  EXPECT_THAT(man.output, Not(HasSubstr("orvalctl manual")));  // hidden
}

}  // namespace
}  // namespace e2e
