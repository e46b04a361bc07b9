/*
 * Runs Store against real files in temporary folders. The tests cover a round trip of each kind of
 * facts, file contents that must read as absent, and a store without a folder. Damaged files are
 * made by saving a good one, then overwriting it at the path that PathOf gives.
 */
#include "orvald/internal/biz/repo_facts/store.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "common/read_file.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::repo_facts {
namespace {

using git::testing::TempDir;

git::CommitTime At(int64_t seconds, int offset) {
  return git::CommitTime{absl::FromUnixSeconds(seconds), absl::FixedTimeZone(offset)};
}

// The values are picked to expose mix-ups: four different counts, offsets on both sides of UTC, a
// path with non-ASCII bytes and a binary file. One commit has changes and the other has none, so
// both branches of the encoding run.
Stored<HistoryFacts> SomeHistory() {
  Stored<HistoryFacts> s;
  s.key = "day 2024-05-14\nrefs 0123\nuser me@example.com";
  s.stamp = {"aaaa", "bbbb"};
  HistoryFacts& f = s.facts;
  f.head = At(1715680000, 7200);
  f.created = absl::FromUnixSeconds(1600000000);
  f.user_output = "me@example.com\n";
  f.email = "me@example.com";
  f.commits_all_refs = 7;
  f.commits = 5;
  f.committer_days = 3;
  f.author_days = 4;
  f.recent.push_back({std::string(40, 'a'), At(1715680000, -18000), At(1715680100, 3600),
                      absl::FromUnixSeconds(1715600000),
                      git::CommitChanges{{{"r\xc3\xa9sum\xc3\xa9.py", 3, 1, false},
                                          {"logo.png", 0, 0, true}},
                                         2}});
  f.recent.push_back({std::string(40, 'b'), At(1715000000, 0), At(1715000000, 0),
                      absl::FromUnixSeconds(1715000000), std::nullopt});
  return s;
}

TEST(Store, WhatIsSavedLoads) {
  TempDir dir;
  // Neither "cache" nor "orvald" exists yet, so the first save has to make both levels.
  const Store store(dir / "cache/orvald");
  EXPECT_FALSE(store.LoadHistory("/r").has_value());

  const Stored<HistoryFacts> history = SomeHistory();
  store.Save("/r", history);
  std::optional<Stored<HistoryFacts>> got = store.LoadHistory("/r");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->key, history.key);
  EXPECT_EQ(got->stamp, history.stamp);
  EXPECT_EQ(got->facts, history.facts);

  // A failed reading is stored like any other, with its status and output, and replaces the
  // earlier file.
  Stored<HistoryFacts> failed;
  failed.key = "k";
  failed.facts.head_status = absl::UnknownError("exit status 128");
  failed.facts.head_output = "fatal: not a git repository\n";
  store.Save("/r", failed);
  EXPECT_EQ(store.LoadHistory("/r")->facts, failed.facts);

  const Stored<StatusTree> status{"day", {"x", "y"}, {12345, "Go"}};
  store.Save("/r", status);
  EXPECT_EQ(store.LoadStatusTree("/r")->facts, status.facts);
  const Stored<DetailTree> detail{"day", {"x", "y"}, {99, 3, {"Go", "C"}}};
  store.Save("/r", detail);
  EXPECT_EQ(store.LoadDetailTree("/r")->facts, detail.facts);

  struct stat st;
  ASSERT_EQ(::stat((dir / "cache/orvald").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Anything but a whole file of ours, for this repository, reads as absent; the next save
// replaces it.
TEST(Store, DamagedOrForeignFilesAreIgnored) {
  TempDir dir;
  const Store store(dir.path());
  store.Save("/r", SomeHistory());
  const std::string path = store.PathOf("/r", "history");
  const std::string whole = common::ReadFile(path).value();

  std::string flipped = whole;
  // One changed bit in the middle leaves the magic and the length intact, so the checksum has to
  // catch it.
  flipped[whole.size() / 2] ^= 0x10;
  // In turn: a file one byte short, whose last eight bytes are no longer the sum; the flipped one;
  // 15 bytes of foreign text, under the minimum of 13 + 8 = 21; and an empty file.
  for (const std::string& text :
       {whole.substr(0, whole.size() - 1), flipped, std::string("{\"not\": \"ours\"}"),
        std::string()}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    EXPECT_FALSE(store.LoadHistory("/r").has_value());
  }
  store.Save("/r", SomeHistory());
  EXPECT_TRUE(store.LoadHistory("/r").has_value());

  // Another repository's file under this one's name.
  store.Save("/other", SomeHistory());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << common::ReadFile(store.PathOf("/other", "history")).value();
  // The copy is whole and its checksum holds; only the repository path in the header gives it
  // away.
  EXPECT_FALSE(store.LoadHistory("/r").has_value());
  // Another kind under this kind's name.
  std::ofstream(store.PathOf("/other", "status"), std::ios::binary)
      << common::ReadFile(store.PathOf("/other", "history")).value();
  // Here the repository matches and the stored kind, "history", does not.
  EXPECT_FALSE(store.LoadStatusTree("/other").has_value());
}

// PathOf would name a file directly under the root for an empty folder, so both directions must
// return before they use it.
TEST(Store, NoFolderKeepsNothing) {
  const Store store("");
  store.Save("/r", SomeHistory());
  EXPECT_FALSE(store.LoadHistory("/r").has_value());
}

}  // namespace
}  // namespace orvald::repo_facts
