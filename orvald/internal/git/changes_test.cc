/*
 * Checks the reading of commit changes against real repositories in temporary folders, where git
 * itself produces the output, and checks the parsers alone on handwritten byte strings. The
 * fixture gives each test a fresh repository and reads one commit at a time.
 */
#include "orvald/internal/git/changes.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::git {
namespace {

using ::testing::UnorderedElementsAre;
using testing::RunGit;
using testing::TempDir;
using testing::TestRepo;

FileChange Lines(std::string path, uint32_t added, uint32_t deleted) {
  return FileChange{std::move(path), added, deleted, false};
}
FileChange Binary(std::string path) { return FileChange{std::move(path), 0, 0, true}; }

class ChangesTest : public ::testing::Test {
 protected:
  // A failed read is recorded as a test failure and gives empty changes, so the calling test runs
  // on instead of dereferencing an error.
  CommitChanges Of(const std::string& hash, bool merge = false) {
    std::vector<std::string> merges;
    if (merge) merges.push_back(hash);
    absl::StatusOr<absl::flat_hash_map<std::string, CommitChanges>> all =
        ReadCommitChanges(repo_.path(), {hash}, merges);
    EXPECT_TRUE(all.ok()) << all.status();
    return all.ok() ? (*all)[hash] : CommitChanges{};
  }

  // Declared before repo_, which is built inside it and must be destroyed first.
  TempDir dir_;
  TestRepo repo_{dir_ / "repo"};
};

// Every kind of entry, with the user's settings that would change git's output set.
TEST_F(ChangesTest, ExactPathsAndCountsWhateverTheSettings) {
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.quotePath", "true"},     {"color.ui", "always"},
           {"diff.renames", "false"},      {"diff.external", "/bin/false"},
           {"log.showSignature", "true"},  {"diff.relative", "true"}}) {
    RunGit(repo_.path(), {"config", key, value});
  }
  repo_.Write("my file.txt", "a\nb\nc\n");
  repo_.Write("lib/r\xc3\xa9sum\xc3\xa9.py", "x\n");
  // The length is passed because the NULs would otherwise end the string early; they also make git
  // treat the file as binary.
  repo_.Write("logo.png", std::string("\x89PNG\0\0\0", 7));
  const std::string root = repo_.Commit("2024-01-01 10:00:00 +0000");
  EXPECT_THAT(Of(root).files,
              UnorderedElementsAre(Lines("my file.txt", 3, 0),
                                   Lines("lib/r\xc3\xa9sum\xc3\xa9.py", 1, 0),
                                   Binary("logo.png")));
  EXPECT_EQ(Of(root).listed_files, 3u);

  // Three of the four lines are unchanged, enough for git to pair the two names. The result is one
  // entry with one added line, not a deleted file and a new one.
  RunGit(repo_.path(), {"mv", "my file.txt", "your file.txt"});
  repo_.Write("your file.txt", "a\nb\nc\nd\n");
  const std::string renamed = repo_.Commit("2024-01-02 10:00:00 +0000");
  EXPECT_THAT(Of(renamed).files, UnorderedElementsAre(Lines("your file.txt", 1, 0)));

  // Nothing was written since the last commit, so the result must equal the default: no files and
  // a count of 0.
  const std::string empty = repo_.Commit("2024-01-03 10:00:00 +0000");
  EXPECT_EQ(Of(empty), CommitChanges{});
}

// A merge counts against its first parent; `git show --name-only` lists only what differs
// from every parent (here the file the merge resolved).
TEST_F(ChangesTest, MergesAgainstTheFirstParent) {
  repo_.Write("a", "0\n");
  repo_.Commit("2024-01-01 10:00:00 +0000");
  RunGit(repo_.path(), {"checkout", "-q", "-b", "side"});
  repo_.Write("a", "side\n");
  repo_.Write("s", "1\n2\n");
  repo_.Commit("2024-01-02 10:00:00 +0000");
  RunGit(repo_.path(), {"checkout", "-q", "master"});
  repo_.Write("a", "main\n");
  repo_.Commit("2024-01-03 10:00:00 +0000");
  // Both branches changed `a`, so the merge stops with a conflict and a non-zero exit, which is
  // why its result is not checked. The commit below concludes it.
  common::RunProcess({"git", "-C", repo_.path(), "merge", "-q", "side"}, {.combine_stderr = true});
  repo_.Write("a", "both\n");
  const std::string merge = repo_.Commit("2024-01-04 10:00:00 +0000");
  const CommitChanges c = Of(merge, /*merge=*/true);
  // Against master, `a` goes from "main" to "both" and `s` is new with two lines. `s` equals the
  // side branch's copy, so the combined diff lists `a` alone.
  EXPECT_THAT(c.files, UnorderedElementsAre(Lines("a", 1, 1), Lines("s", 2, 0)));
  EXPECT_EQ(c.listed_files, 1u);
}

TEST(ParseNumstat, MalformedOutputFails) {
  using namespace std::string_literals;
  // In order: no \x01, a hash without its NUL, a path without its NUL, a count that is no number,
  // and a rename without its new path. The s suffix keeps the NULs inside the literals.
  for (const std::string& text : {"x"s, "\x01"s, "\x01h\0\n1\t2\tno-nul"s, "\x01h\0\nx\t2\tp\0"s,
                                  "\x01h\0\n1\t2\t\0old-only\0"s}) {
    EXPECT_FALSE(ParseNumstat(text).ok()) << text;
  }
  EXPECT_EQ(ParseNumstat("\x01h\0\n1\t2\tp\0"s).value().at("h"),
            std::vector<FileChange>{Lines("p", 1, 2)});
  // Here a NUL, not a line feed, separates header and list, and the header of g ends the count for
  // h.
  EXPECT_EQ(ParseListedCounts("\x01h\0\0a\0b\0\x01g\0"s).value().at("h"), 2u);
}

// The hash is well formed but names no object, so git fails and its exit status must come through
// unchanged.
TEST(ReadCommitChanges, FailuresArePassedOn) {
  TempDir dir;
  TestRepo repo(dir / "r");
  repo.Commit("2024-01-01 10:00:00 +0000");
  EXPECT_EQ(ReadCommitChanges(repo.path(), {std::string(40, 'b')}, {}).status().message(),
            "exit status 128");
}

}  // namespace
}  // namespace orvald::git
