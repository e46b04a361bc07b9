/*
 * Checks how a small command line is described and what is generated from it. The fixture builds
 * one CLI::App, and the tests pass it to CommandLine, CompletionScript or ManPage without ever
 * parsing arguments, so the variables bound to its options are never filled. Many expectations go
 * by index: options and subcommands keep their order of definition with the hidden ones gone, so a
 * new one in the fixture shifts those after it.
 */
#include "orvalctl/completion.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvalctl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A small command line with one of each kind of argument; the shells themselves run the
// scripts of orvalctl's own in tests/e2e/orvalctl_completion_test.cc.
class CompletionTest : public ::testing::Test {
 protected:
  CompletionTest() {
    // CLI11 copies the footer and the fallthrough setting into a subcommand when it is added, so
    // both are set before the first add_subcommand.
    app_.footer("Exit status: 0.");
    app_.fallthrough();
    app_.add_option("--addr", text_, "the address");
    app_.add_flag("--json", flag_, "as JSON");
    CLI::App* open = app_.add_subcommand("open", "open things");
    open->footer("Only folders.");
    open->add_option("PATH", text_, "the folder")->required();
    // Binding to a vector is what makes the option take many values; --days, bound to an int,
    // takes one.
    open->add_option("--item", list_, "the items")->type_name("ITEM");
    open->add_option("--days", number_, "how old")
        ->type_name("DAYS")
        ->check(CLI::NonNegativeNumber);
    open->add_option("--shell", text_, "a shell")->check(CLI::IsMember({"bash", "zsh"}));
    open->add_flag("-y,--yes", flag_, "do not ask");
    // Clashes with the program's --json on purpose, to show that the inherited one gives way.
    open->add_flag("--json", flag_, "its own JSON");
    open->add_option("--secret", text_, "hidden")->group("");
    // Sets no footer of its own, so it holds the copy of the program's that CommandLine should
    // drop.
    app_.add_subcommand("close", "close things")->add_option("PROJECT_PATH", list_, "projects");
    // Described as "hidden", like --secret, so one search of the manual page covers both.
    app_.add_subcommand("manual", "hidden")->group("");
  }

  // The reference points into `program`. Where that is a temporary, the caller has to copy the
  // result in the same statement, as the tests below do.
  const Command& Sub(const Command& program, size_t i) { return program.subcommands.at(i); }

  // The leading dot, the dash and the backslash are there for the roff escaping test.
  CLI::App app_{".Tool -x \\ of ours.", "tool"};
  std::string text_;
  bool flag_ = false;
  std::vector<std::string> list_;
  int number_ = 0;
};

TEST_F(CompletionTest, HiddenSubcommandsAndOptionsAreLeftOut) {
  Command program = CommandLine(app_);
  ASSERT_EQ(program.subcommands.size(), 2u);
  EXPECT_EQ(Sub(program, 0).name, "open");
  EXPECT_EQ(Sub(program, 1).name, "close");
  // Long names come after short ones, so back() is the long name where there is one.
  for (const Argument& opt : Sub(program, 0).options) EXPECT_NE(opt.names.back(), "--secret");
}

TEST_F(CompletionTest, ValueKindsFollowTheValueNames) {
  const Command open = Sub(CommandLine(app_), 0);
  ASSERT_EQ(open.positionals.size(), 1u);
  EXPECT_EQ(open.positionals[0].value_name, "PATH");
  EXPECT_EQ(open.positionals[0].kind, ValueKind::kFolder);
  EXPECT_TRUE(open.positionals[0].required);
  // The six are --help, --item, --days, --shell, --yes and --json; PATH counts as a positional
  // argument and --secret is hidden.
  ASSERT_EQ(open.options.size(), 6u);  // -h/--help first
  EXPECT_THAT(open.options[0].names, ElementsAre("-h", "--help"));
  EXPECT_EQ(open.options[1].kind, ValueKind::kFile);
  EXPECT_TRUE(open.options[1].repeats);
  EXPECT_EQ(open.options[2].value_name, "DAYS");  // without the check's NONNEGATIVE
  EXPECT_EQ(open.options[2].kind, ValueKind::kText);
  EXPECT_FALSE(open.options[2].repeats);
  EXPECT_EQ(open.options[3].kind, ValueKind::kChoice);
  EXPECT_THAT(open.options[3].choices, ElementsAre("bash", "zsh"));
  EXPECT_THAT(open.options[4].names, ElementsAre("-y", "--yes"));
  EXPECT_EQ(open.options[4].kind, ValueKind::kNone);
  EXPECT_EQ(open.options[4].value_name, "");
  const Argument projects = Sub(CommandLine(app_), 1).positionals.at(0);
  EXPECT_EQ(projects.kind, ValueKind::kFolder);
  EXPECT_TRUE(projects.repeats);
  EXPECT_FALSE(projects.required);
}

TEST_F(CompletionTest, FallthroughSubcommandsAcceptTheParentsOptionsTheirOwnDoNotName) {
  const Command open = Sub(CommandLine(app_), 0);
  ASSERT_EQ(open.inherited.size(), 1u);  // not --help nor --json, which it has
  EXPECT_THAT(open.inherited[0].names, ElementsAre("--addr"));
}

TEST_F(CompletionTest, AFooterOnlyRepeatingTheParentsIsDropped) {
  Command program = CommandLine(app_);
  EXPECT_EQ(program.footer, "Exit status: 0.");
  EXPECT_EQ(Sub(program, 0).footer, "Only folders.");
  EXPECT_EQ(Sub(program, 1).footer, "");
}

TEST_F(CompletionTest, OnlyTheKnownShellsHaveAScript) {
  // Goes through the list itself, so a shell added there without a generator fails here with an
  // empty script.
  for (const char* shell : kCompletionShells) {
    EXPECT_THAT(CompletionScript(app_, shell), HasSubstr("tool")) << shell;
  }
  EXPECT_THAT(CompletionScript(app_, "tcsh"), IsEmpty());
}

TEST_F(CompletionTest, ShellQuotedKeepsAQuote) {
  EXPECT_EQ(ShellQuoted("it's"), "'it'\\''s'");
  // Empty text must still come out as a word, or the shell would see no argument at all.
  EXPECT_EQ(ShellQuoted(""), "''");
}

TEST_F(CompletionTest, ManPageEscapesRoffAndLeavesHiddenCommandsOut) {
  const std::string page = ManPage(app_, "1.2");
  EXPECT_THAT(page, HasSubstr(".TH TOOL 1 \"\" \"tool 1.2\" \"User Commands\"\n"));
  // A line starting with a dot is a roff request, so \& goes before it.
  EXPECT_THAT(page, HasSubstr("\\&.Tool \\-x \\e of ours.\n"));  // not a request
  EXPECT_THAT(page, HasSubstr(".SS \"open\"\n\\fBtool open\\fR [\\fIOPTIONS\\fR] \\fIPATH\\fR\n"));
  EXPECT_THAT(page, HasSubstr("\\fB\\-\\-item\\fR \\fIITEM\\fR...\n"));
  // Brackets mark an optional argument and the dots a repeating one; the required PATH above has
  // neither.
  EXPECT_THAT(page, HasSubstr("[\\fIPROJECT_PATH\\fR...]"));
  EXPECT_THAT(page, HasSubstr("Only folders."));
  EXPECT_THAT(page, Not(HasSubstr(".SS \"manual\"")));
  EXPECT_THAT(page, Not(HasSubstr("hidden")));
}

}  // namespace
}  // namespace orvalctl
