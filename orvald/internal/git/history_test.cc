/*
 * Checks the history reader mainly by asking git the same question and comparing answers. A
 * fixture builds a small repository with a merge, an unmerged branch and a commit dated before its
 * parent, and the tests read it through ReadRefs and then ReadHistory. Results are compared as
 * sets of hashes with what `git log` prints, or commit by commit between two reads made under
 * different settings. The remaining tests feed the parsers fixed text and check their failures.
 */
#include "orvald/internal/git/history.h"

#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "common/rfc3339.h"
#include "common/testing/scoped_env.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/refs.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::git {
namespace {

using testing::RunGit;
using testing::TempDir;
using testing::TestRepo;

// A set drops git's order and the empty piece after the last newline, so two answers compare equal
// when they name the same commits.
std::set<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines = absl::StrSplit(text, '\n', absl::SkipEmpty());
  return {lines.begin(), lines.end()};
}

// main: root -> a -> skewed (committed before its parent) -> b -> merge(side) ; side: s1 from
// a; other: o1 from b, not merged. Two authors.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.Commit("2024-01-01 10:00:00 +0000");
    repo_.Write("a", "1");
    repo_.Commit("2024-01-10 10:00:00 +0200", "other@example.com");
    RunGit(repo_.path(), {"branch", "side"});
    repo_.Write("a", "2");
    // This is 15:00 UTC on 2023-12-01, earlier than the root, so a walk from HEAD with a later
    // --since stops here. "a" stays visible through s1: its reach is 2024-01-10, the oldest time
    // on merge, s1, a. Through this commit alone it would be 2023-12-01.
    repo_.Commit("2023-12-01 10:00:00 -0500");
    repo_.Write("a", "3");
    repo_.Commit("2024-01-20 10:00:00 +0000");
    RunGit(repo_.path(), {"branch", "other"});
    RunGit(repo_.path(), {"checkout", "-q", "side"});
    repo_.Write("s", "1");
    repo_.Commit("2024-01-15 10:00:00 +0000");
    RunGit(repo_.path(), {"checkout", "-q", "other"});
    repo_.Write("o", "1");
    repo_.Commit("2024-02-01 10:00:00 +0000");
    RunGit(repo_.path(), {"checkout", "-q", "master"});
    ::setenv("GIT_COMMITTER_DATE", "2024-01-25 10:00:00 +0000", 1);
    ::setenv("GIT_AUTHOR_DATE", "2024-01-25 10:00:00 +0000", 1);
    // master and side have diverged, so git makes a real merge commit. It takes both its dates
    // from the environment, which is cleared afterwards so that they do not leak into later
    // commits. --no-edit keeps git from opening an editor.
    RunGit(repo_.path(), {"merge", "-q", "--no-edit", "side"});
    ::unsetenv("GIT_COMMITTER_DATE");
    ::unsetenv("GIT_AUTHOR_DATE");
  }

  // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
  // returns a History. When ReadHistory fails, the failure is recorded and the caller gets an
  // empty History.
  History Read() {
    absl::StatusOr<Refs> refs = ReadRefs(repo_.path());
    EXPECT_TRUE(refs.ok()) << refs.status();
    absl::StatusOr<History> h = ReadHistory(repo_.path(), refs->head);
    EXPECT_TRUE(h.ok()) << h.status();
    return h.ok() ? *std::move(h) : History{};
  }

  // Must stay above repo_: members are initialized in the order they are declared, and repo_ takes
  // its path from dir_. It is also destroyed last.
  TempDir dir_;
  TestRepo repo_{dir_ / "repo"};
};

// Whatever --since is given, the commits with that reach are the ones `git log` shows.
TEST_F(HistoryTest, ReachIsWhatGitLogSinceShows) {
  const History h = Read();
  // Five commits on the fixture's main line counting the merge, one on side and one on other.
  ASSERT_EQ(h.commits.size(), 7u);
  std::set<int64_t> times;
  for (const Commit& c : h.commits) {
    const int64_t t = absl::ToUnixSeconds(c.committed.time);
    // One second either side of each commit time tests the boundary: a commit whose reach is t
    // must show at --since=t and be gone at t + 1.
    times.insert({t - 1, t, t + 1});
  }
  for (int64_t since : times) {
    std::set<std::string> ours;
    for (const Commit& c : h.commits) {
      if (c.reach && absl::ToUnixSeconds(*c.reach) >= since) ours.insert(std::string(c.hash));
    }
    // The time goes to git as Unix seconds with an explicit +0000, so the machine's time zone
    // plays no part.
    const std::string theirs = RunGit(
        repo_.path(), {"log", absl::StrCat("--since=", since, " +0000"), "--format=%H"});
    EXPECT_EQ(ours, Lines(theirs)) << "since " << since;
  }
  // Without --since, having a reach at all must mean being on the current branch. The commit on
  // other is read too, but must have none.
  std::set<std::string> on_head;
  for (const Commit& c : h.commits) {
    if (c.reach) on_head.insert(std::string(c.hash));
  }
  EXPECT_EQ(on_head, Lines(RunGit(repo_.path(), {"log", "--format=%H"})));
}

TEST_F(HistoryTest, TimesKeepTheirOwnOffsets) {
  const History h = Read();
  std::set<std::string> authored;
  for (const Commit& c : h.commits) {
    authored.insert(common::FormatRfc3339Nano(c.authored.time, c.authored.zone));
  }
  // Compared as text with the offset, since the instant alone (08:00 UTC here, 15:00 UTC below)
  // would not show that the zone was kept.
  EXPECT_TRUE(authored.contains("2024-01-10T10:00:00+02:00"));
  EXPECT_TRUE(authored.contains("2023-12-01T10:00:00-05:00"));
  EXPECT_EQ(h.commits[static_cast<size_t>(h.head)].committed.Date(), "2024-01-25");
}

// The pattern means what --author makes of it.
TEST_F(HistoryTest, AuthorPatternMatchesAsGitDoes) {
  const History h = Read();
  // The patterns try plain text, a dot as wildcard, an anchor on the name, an anchor on the
  // closing ">" and a name nobody has.
  for (const char* pattern : {"me@example.com", "other@example.com", "me.example", "^Tester",
                              "example.com>$", "nobody", ""}) {
    absl::StatusOr<AuthorPattern> p = AuthorPattern::Compile(pattern);
    ASSERT_TRUE(p.ok()) << pattern;
    const std::vector<bool> mine = p->MatchAuthors(h);
    std::set<std::string> ours;
    for (const Commit& c : h.commits) {
      // MatchAuthors gives one answer per entry of h.authors, so a commit finds its own through
      // its author index.
      if (mine[static_cast<size_t>(c.author)]) ours.insert(std::string(c.hash));
    }
    EXPECT_EQ(ours, Lines(RunGit(repo_.path(), {"log", "--all",
                                                absl::StrCat("--author=", pattern),
                                                "--format=%H"})))
        << pattern;
  }
  // The bracket is never closed, so the expression does not compile.
  EXPECT_EQ(AuthorPattern::Compile("a[b").status().message(), "exit status 128");
}

// A user's settings for how git shows things change nothing that is read.
TEST_F(HistoryTest, UserSettingsChangeNothing) {
  const History plain = Read();
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"log.date", "iso"},
                                                        {"color.ui", "always"},
                                                        {"log.showSignature", "true"},
                                                        {"format.pretty", "fuller"},
                                                        {"log.decorate", "full"},
                                                        {"i18n.logOutputEncoding", "latin1"}}) {
    // The settings pile up in the repository's own configuration; the single read after the loop
    // runs with all of them in force.
    RunGit(repo_.path(), {"config", key, value});
  }
  const History set = Read();
  // ASSERT, because the loop below uses the same index in both histories.
  ASSERT_EQ(set.commits.size(), plain.commits.size());
  for (size_t i = 0; i < set.commits.size(); ++i) {
    EXPECT_EQ(set.commits[i].hash, plain.commits[i].hash);
    EXPECT_EQ(set.commits[i].committed.time, plain.commits[i].committed.time);
    EXPECT_EQ(set.commits[i].reach, plain.commits[i].reach);
  }
  EXPECT_EQ(set.authors, plain.authors);
}

// Read in process (no git on PATH), the history is the one git prints; where the library
// could read it otherwise (here a replaced commit), git is asked.
TEST_F(HistoryTest, ReadInProcessAsGitReadsIt) {
  const History by_git = Read();  // the tests' settings leave the reading to git
  std::string head = RunGit(repo_.path(), {"rev-parse", "HEAD"});
  // rev-parse ends its line with a newline, which must go before the text can serve as a hash.
  head.pop_back();
  // With these two variables set, the reading is left to git, so both are removed for the rest of
  // the test.
  common::testing::ScopedUnsetEnv no_global("GIT_CONFIG_GLOBAL");
  common::testing::ScopedUnsetEnv no_system("GIT_CONFIG_NOSYSTEM");
  {
    // With no git to be found on PATH, a read that succeeds must have been made in process. The
    // inner block ends before `git replace` below, which needs the real PATH back.
    common::testing::ScopedEnv no_git("PATH", dir_ / "empty");
    absl::StatusOr<History> in_process = ReadHistory(repo_.path(), head);
    ASSERT_TRUE(in_process.ok()) << in_process.status();
    ASSERT_EQ(in_process->commits.size(), by_git.commits.size());
    for (size_t i = 0; i < by_git.commits.size(); ++i) {
      const Commit& a = in_process->commits[i];
      const Commit& b = by_git.commits[i];
      EXPECT_EQ(a.hash, b.hash);
      // Parents are indexes into each history's own commits; they can be compared directly because
      // the hashes are checked to be in the same order.
      EXPECT_EQ(a.parents, b.parents);
      // Authors are compared by their text, so the two readers may number them differently.
      EXPECT_EQ(in_process->authors[static_cast<size_t>(a.author)],
                by_git.authors[static_cast<size_t>(b.author)]);
      EXPECT_EQ(a.authored.time, b.authored.time);
      EXPECT_EQ(a.authored.zone, b.authored.zone);
      EXPECT_EQ(a.committed.time, b.committed.time);
      EXPECT_EQ(a.committed.zone, b.committed.zone);
      EXPECT_EQ(a.reach, b.reach);
    }
    EXPECT_EQ(in_process->head, by_git.head);
  }
  // Makes git show HEAD's first parent in place of HEAD. The substr keeps the 40 hex digits and
  // drops the newline.
  RunGit(repo_.path(), {"replace", "-f", head, RunGit(repo_.path(), {"rev-parse", "HEAD~1"})
                                                   .substr(0, 40)});
  common::testing::ScopedEnv no_git("PATH", dir_ / "empty");
  // The error of a git that cannot be started is the proof that the in-process reader stepped
  // aside.
  EXPECT_THAT(std::string(ReadHistory(repo_.path(), head).status().message()),
              ::testing::HasSubstr("executable file not found"));
}

TEST(ReadHistory, HeadMustBeInTheHistory) {
  TempDir dir;
  TestRepo repo(dir / "r");
  repo.Commit("2024-01-01 10:00:00 +0000");
  // A well-formed hash that names no commit in this repository.
  EXPECT_EQ(ReadHistory(repo.path(), std::string(40, 'a')).status().message(),
            absl::StrCat("HEAD ", std::string(40, 'a'), " is not in the history"));
  // The folder does not exist, so git itself fails, and its exit status comes back unchanged.
  EXPECT_EQ(ReadHistory(dir / "none", "").status().message(), "exit status 128");
}

TEST(ParseCommitTime, KeepsTheOffsetItWasWrittenIn) {
  const struct {
    const char* text;
    const char* rfc3339;  // empty: a parse failure
  } cases[] = {
      {"2024-05-14 10:12:33 +0200", "2024-05-14T10:12:33+02:00"},
      {"2024-05-14 23:30:00 -0530", "2024-05-14T23:30:00-05:30"},
      {"2024-02-29 00:00:00 +0000", "2024-02-29T00:00:00Z"},
      {"2024-05-14 10:12:33", ""},
      {"2024-05-14T10:12:33 +0200", ""},
      {"2024-05-14 10:12:33 +02:00", ""},
      {"2023-02-29 10:12:33 +0200", ""},
      {"", ""},
  };
  // The failing rows lack the offset, use "T" as separator, put a colon in the offset, name
  // February 29 in a year without one, or hold nothing.
  for (const auto& c : cases) {
    absl::StatusOr<CommitTime> t = ParseCommitTime(c.text);
    if (*c.rfc3339 == '\0') {
      ASSERT_FALSE(t.ok()) << c.text;
      // Only the start is fixed: the input and the expected layout. The reason after the colon is
      // left open.
      EXPECT_THAT(std::string(t.status().message()),
                  ::testing::StartsWith(absl::StrCat("parsing time \"", c.text,
                                                     "\" as \"2006-01-02 15:04:05 -0700\": ")));
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.status();
    EXPECT_EQ(common::FormatRfc3339Nano(t->time, t->zone), c.rfc3339);
  }
}

TEST(ParseHistory, MalformedLinesFail) {
  using namespace std::string_literals;
  // The s suffix keeps the whole literal; as a plain C string each would end at its first NUL. The
  // space after "\0" matters too, since "\01" would be read as one octal escape. The third text is
  // the second without its "x 2024" field.
  for (const std::string& text : {"abc\n"s, "h\0\0a <b>\0x 2024\0 1 2024-01-01 00:00:00 +0000\n"s,
                                  "h\0\0a <b>\0 1 2024-01-01 00:00:00 +0000\n"s}) {
    EXPECT_FALSE(ParseHistory(text, "").ok()) << text;
  }
}

}  // namespace
}  // namespace orvald::git
