// The manual page: NAME, SYNOPSIS (one usage line a command, as --help writes it), DESCRIPTION
// with the program's footer, the global OPTIONS, then COMMANDS, one subsection a subcommand
// with its arguments and options.

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "orvalctl/completion.h"

namespace orvalctl {
namespace {

// `text` as roff source: backslashes and dashes escaped (a plain "-" may print as a hyphen,
// which a pasted option would not survive), each line kept from being read as a request, and
// an empty line a new paragraph.
std::string Roff(absl::string_view text) {
  std::string out;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (line.empty()) {
      out += ".PP\n";
      continue;
    }
    if (line.front() == '.' || line.front() == '\'') out += "\\&";
    absl::StrAppend(&out, absl::StrReplaceAll(line, {{"\\", "\\e"}, {"-", "\\-"}}), "\n");
  }
  return out;
}

// Roff for text inside a line: the same, without the line's end.
std::string Inline(absl::string_view text) {
  return absl::StrReplaceAll(text, {{"\\", "\\e"}, {"-", "\\-"}, {"\n", " "}});
}

std::string Bold(absl::string_view text) { return absl::StrCat("\\fB", Inline(text), "\\fR"); }
std::string Italic(absl::string_view text) { return absl::StrCat("\\fI", Inline(text), "\\fR"); }

// "--older-than DAYS", "-y, --yes", "PROJECT_PATH..." in bold and italics.
std::string Tag(const Argument& arg) {
  std::string tag;
  for (const std::string& name : arg.names) {
    absl::StrAppend(&tag, tag.empty() ? "" : ", ", Bold(name));
  }
  if (!arg.value_name.empty()) {
    absl::StrAppend(&tag, tag.empty() ? "" : " ", Italic(arg.value_name), arg.repeats ? "..." : "");
  }
  return tag;
}

void AppendArguments(const std::vector<Argument>& args, std::string& out) {
  for (const Argument& arg : args) {
    absl::StrAppend(&out, ".TP\n", Tag(arg), "\n", Roff(arg.description));
  }
}

// The usage line --help shows: "orvalctl clean [OPTIONS] [PROJECT_PATH...]".
std::string Usage(const Command& command, const std::string& path) {
  std::string usage = Bold(path);
  if (!command.options.empty()) absl::StrAppend(&usage, " [", Italic("OPTIONS"), "]");
  for (const Argument& arg : command.positionals) {
    std::string name = absl::StrCat(Italic(arg.value_name), arg.repeats ? "..." : "");
    absl::StrAppend(&usage, " ", arg.required ? name : absl::StrCat("[", name, "]"));
  }
  if (!command.subcommands.empty()) absl::StrAppend(&usage, " ", Italic("COMMAND"));
  return usage;
}

// The one-line summary of NAME: the description without its final stop, in lower case where
// its first word is an ordinary word.
std::string Summary(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.size() > 1 && absl::ascii_isupper(text[0]) && absl::ascii_islower(text[1])) {
    text[0] = absl::ascii_tolower(text[0]);
  }
  return text;
}

}  // namespace

std::string ManPage(const CLI::App& app, absl::string_view version) {
  const Command program = CommandLine(app);
  std::string synopsis, commands;
  ForEachCommand(program, [&](const Command& command, const std::string& path) {
    absl::StrAppend(&synopsis, synopsis.empty() ? "" : ".br\n", Usage(command, path), "\n");
    if (&command == &program) return;
    absl::StrAppend(&commands, ".SS \"", Inline(path.substr(program.name.size() + 1)), "\"\n",
                    Usage(command, path), "\n.PP\n", Roff(command.description));
    AppendArguments(command.positionals, commands);
    AppendArguments(command.options, commands);
    if (!command.footer.empty()) absl::StrAppend(&commands, ".PP\n", Roff(command.footer));
  });

  std::string page = absl::StrCat(
      ".\\\" The manual page of ", program.name, ", made by `", program.name,
      " manual` from its command line.\n", ".TH ", absl::AsciiStrToUpper(program.name),
      " 1 \"\" \"", Inline(program.name), " ", Inline(version), "\" \"User Commands\"\n",
      // Neither hyphenated nor stretched: paths and options stay whole and readable.
      ".nh\n.ad l\n", ".SH NAME\n", Inline(program.name), " \\- ",
      Inline(Summary(program.description)), "\n", ".SH SYNOPSIS\n", synopsis, ".SH DESCRIPTION\n",
      Roff(program.description));
  if (!program.footer.empty()) absl::StrAppend(&page, ".PP\n", Roff(program.footer));
  if (!program.positionals.empty() || !program.options.empty()) {
    absl::StrAppend(&page, ".SH OPTIONS\n");
    AppendArguments(program.positionals, page);
    AppendArguments(program.options, page);
  }
  if (!commands.empty()) absl::StrAppend(&page, ".SH COMMANDS\n", commands);
  absl::StrAppend(&page, ".SH \"SEE ALSO\"\n", Bold("orvald"), "(1)\n");
  return page;
}

}  // namespace orvalctl
