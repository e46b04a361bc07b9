// orvalctl: the orvald daemon from a terminal. Scans for projects and cleans what they could
// reclaim, lists and cleans Xcode data and SDK versions, shows the machine's state and the
// user's repository statistics. Talks to the daemon's own Unix socket unless --addr or
// ORVALD_ADDR names another address.

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "absl/strings/str_cat.h"
#include "fmt/core.h"
#include "orvalctl/commands.h"
#include "orvalctl/completion.h"
#include "orvalctl/connection.h"
#include "orvalctl/session.h"
#include "orvalctl/terminal.h"

namespace {

using orvalctl::kExitUsage;

// Reports a mistake in the command line and gives the exit status for it. Fail's own result is
// dropped, because a usage error must end with kExitUsage and not with the status of a failed
// call. SetJsonErrors has to run first, since the message goes through Fail.
int Usage(const std::string& message) {
  orvalctl::Fail(absl::InvalidArgumentError(message));
  fmt::print(stderr, "Run with --help for more information.\n");
  return kExitUsage;
}

}  // namespace

// Declares the commands, parses, answers what needs no daemon, checks option combinations, then
// connects and runs the one command chosen. CLI11 keeps references to the variables bound to
// options and fills them during app.parse, so they must live in this scope and are read only after
// it.
int main(int argc, char** argv) {
  // gRPC's own log lines would repeat, less clearly, the one line a failed call gives.
  setenv("GRPC_VERBOSITY", "NONE", /*overwrite=*/0);

  CLI::App app{
      "Scan, clean, monitor and read your statistics through the orvald daemon.", "orvalctl"};
  app.footer(
      "The daemon's address: --addr, else $ORVALD_ADDR, else its own socket,\n"
      "unix:$XDG_RUNTIME_DIR/orvald/orvald.sock (unix:/tmp/orvald-UID/orvald.sock without it).\n"
      "Exit status: 0 on success; 1 when a call fails, something chosen was not deleted or\n"
      "a confirmation is declined; 2 on a usage error or a name that fits more than one\n"
      "item; 130 when Ctrl-C ended the command (a scan cancelled, calls abandoned).");
  // Subcommands take this setting over when they are created, so it has to be set before the first
  // add_subcommand.
  app.fallthrough();  // --addr and --json may also come after the command
  std::string addr;
  bool json = false;
  app.add_option("--addr", addr, "the daemon's address: host:port or unix:PATH");
  app.add_flag("--json", json, "print the daemon's answers, and errors, as JSON");
  app.set_version_flag("--version", "orvalctl " ORVALCTL_VERSION);
  // Exactly one command per run; the last return of main relies on it.
  app.require_subcommand(1);

  CLI::App* scan = app.add_subcommand(
      "scan", "find projects and what they could reclaim");
  std::string scan_path;
  bool scan_wait = false;
  scan->add_option("PATH", scan_path, "the folder to scan (default: your home folder)");
  scan->add_flag("--wait", scan_wait,
                 "when another scan is running, wait for it to end instead of giving up");

  CLI::App* clean = app.add_subcommand(
      "clean", "delete reclaimable folders of scanned projects");
  // -1 stands for "not given". NonNegativeNumber turns away negative input, so the user can't
  // produce it, and 0 remains a real value.
  int64_t older_than = -1;
  orvalctl::CleanArgs clean_args;
  clean->add_option("--older-than", older_than,
                    "only projects last committed DAYS or more days ago")
      ->type_name("DAYS")
      ->check(CLI::NonNegativeNumber);
  clean->add_flag("--dry-run", clean_args.dry_run, "show what would go, delete nothing");
  clean->add_flag("-y,--yes", clean_args.yes, "do not ask for confirmation");
  clean->add_option("PROJECT_PATH", clean_args.projects, "project folders of the last scan");
  clean->footer(
      "With --older-than and no project named, every project the scan suggests\n"
      "(last commit over 30 days ago) that is that old.");

  // Shared by xcode and sdk. Only one of them can be parsed in a run, so their items and --yes
  // never mix.
  orvalctl::ReclaimArgs reclaim;
  CLI::App* xcode = app.add_subcommand("xcode", "list Xcode data with sizes, or clean items");
  // expected(0, -1) allows the option with no value or with any number of them. That gives three
  // cases to tell apart later: no --clean lists, a bare --clean picks from a list, and --clean
  // with items deletes those.
  xcode->add_option("--clean", reclaim.clean,
                    "delete these items, each named by its ID, its path or a name only it has "
                    "(none: pick them from a numbered list)")
      ->type_name("ITEM")
      ->expected(0, -1);
  xcode->add_flag("-y,--yes", reclaim.yes, "do not ask for confirmation");
  CLI::App* sdk = app.add_subcommand(
      "sdk", "list Rust and Node.js versions, or clean them");
  sdk->add_option("--clean", reclaim.clean,
                  "uninstall these items, each named by its ID, its path or a name only it has "
                  "(none: pick them from a numbered list)")
      ->type_name("ITEM")
      ->expected(0, -1);
  sdk->add_flag("-y,--yes", reclaim.yes, "do not ask for confirmation");

  CLI::App* monitor = app.add_subcommand(
      "monitor", "CPU, memory, temperature, network, battery");
  bool watch = false;
  monitor->add_flag("-w,--watch", watch, "refresh every second; q or Ctrl-C quits");

  CLI::App* stats = app.add_subcommand(
      "stats", "contributions, code, storage and projects");

  CLI::App* project = app.add_subcommand("project", "one project folder's detail");
  std::string project_path;
  project->add_option("PATH", project_path, "the project folder")->required();

  CLI::App* completion = app.add_subcommand(
      "completion", "print the completion script for bash, zsh or fish");
  std::string shell;
  // A shell outside kCompletionShells is refused while parsing, so CompletionScript below only
  // gets a name from that list.
  completion->add_option("SHELL", shell, "bash, zsh or fish")
      ->required()
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(orvalctl::kCompletionShells),
                                                     std::end(orvalctl::kCompletionShells))));
  // The manual page, for the build to install; not a command people need to see.
  CLI::App* manual = app.add_subcommand("manual", "print the manual page in roff")->group("");

  try {
    // CLI11 also throws for --help and --version, with exit code 0; app.exit prints their text and
    // returns that code.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // The flag may come after the mistake; a script that asked for JSON gets it either way.
    for (int i = 1; i < argc; ++i) json = json || std::string(argv[i]) == "--json";
    // Before Usage, so that the parse error itself already comes out in the form asked for.
    orvalctl::SetJsonErrors(json);
    return Usage(e.what());
  }
  orvalctl::SetJsonErrors(json);

  // This and the manual come before the address is resolved, so they work with no daemon running,
  // as during a build. Both are handed app itself, so they must stay below the last command
  // declaration.
  if (completion->parsed()) {
    fmt::print("{}", orvalctl::CompletionScript(app, shell));
    return orvalctl::kExitOk;
  }
  if (manual->parsed()) {
    fmt::print("{}", orvalctl::ManPage(app, ORVALCTL_VERSION));
    return orvalctl::kExitOk;
  }

  orvalctl::Session session;
  session.term = orvalctl::DetectTerminal();
  session.json = json;
  // The -1 is never copied, so clean_args.older_than_days stays unset without the option, which
  // the next check depends on.
  if (older_than >= 0) clean_args.older_than_days = older_than;
  if (clean->parsed() && clean_args.projects.empty() && !clean_args.older_than_days) {
    return Usage("clean: name the projects to clean, or give --older-than DAYS");
  }
  // --clean without a value leaves one empty text: no item has that name.
  std::erase(reclaim.clean, "");
  // Only a bare --clean gets past the continue. Picking needs a terminal on both sides, one to
  // show the list and one to read the answer, and JSON output leaves no place for a prompt. The
  // empty text must be erased before this loop, or it would pass for a named item and skip the
  // check.
  for (CLI::App* command : {xcode, sdk}) {
    if (!command->parsed() || command->count("--clean") == 0 || !reclaim.clean.empty()) continue;
    if (json || !(session.term.stdin_tty && session.term.stdout_tty)) {
      return Usage(absl::StrCat(command->get_name(),
                                ": --clean needs the items to clean (pick them from a list on a "
                                "terminal, without --json)"));
    }
  }
  if (watch && json) return Usage("monitor: --watch and --json do not go together");
  if (watch && !(session.term.stdin_tty && session.term.stdout_tty)) {
    return Usage("monitor: --watch needs a terminal");
  }

  // Everything above that can be a usage error is settled by now, so such a mistake gives the same
  // message and status whether or not the daemon can be reached.
  session.addr = orvalctl::ResolveAddress(addr);
  absl::StatusOr<std::shared_ptr<grpc::Channel>> channel = orvalctl::Connect(session.addr);
  if (!channel.ok()) return orvalctl::Fail(channel.status());
  // Moves the channel pointer out of the StatusOr; taking the value is allowed only because the
  // status was checked on the line above.
  session.channel = *std::move(channel);

  if (scan->parsed()) return orvalctl::RunScan(session, scan_path, scan_wait);
  if (clean->parsed()) return orvalctl::RunClean(session, clean_args);
  if (xcode->parsed()) {
    // Without this, a bare --clean and no --clean would look the same to RunXcode, as both leave
    // the item list empty. RunSdk gets it in the same way.
    reclaim.clean_given = xcode->count("--clean") > 0;
    return orvalctl::RunXcode(session, reclaim);
  }
  if (sdk->parsed()) {
    reclaim.clean_given = sdk->count("--clean") > 0;
    return orvalctl::RunSdk(session, reclaim);
  }
  if (monitor->parsed()) return orvalctl::RunMonitor(session, watch);
  if (stats->parsed()) return orvalctl::RunStats(session);
  // Every other command has returned and one is required, so this is project, and its PATH was
  // enforced by required().
  return orvalctl::RunProject(session, project_path);
}
