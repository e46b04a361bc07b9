/*
 * Builds small folder trees in temporary directories, counts them for real and compares the sums
 * per language, the major language and the logged warnings. Most tests go through two helpers: one
 * runs the count and gathers its results, the other boils them down to sorted "language:files"
 * strings that can be compared in a fixed order. The tests for stopping and for process limits
 * call the counter directly, since they look at a returned status or run inside a child process.
 * Sources are written inline because the expected numbers depend on their exact bytes.
 */
#include "orvald/internal/linecount/summary.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/stop.h"
#include "common/testing/child.h"
#include "common/testing/deep_folder.h"
#include "common/testing/open_descriptors.h"
#include "common/testing/temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::linecount {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using common::testing::DeepFolder;
using common::testing::TempDir;

// What one run yielded. The map gives the summary, which comes in no defined order, a stable one
// by name; the warnings are whole formatted lines, level included ("WARN msg=...").
struct Counted {
  std::map<std::string, LanguageSummaryEntry> by_name;
  std::vector<std::string> warnings;
  std::string major;
};

// Counts `path` twice, as GetMajorLanguage makes a summary of its own. Only the first run logs
// into `warnings`; the second gets a logger that drops its lines, so that one problem does not
// show up as two warnings.
Counted Count(const std::string& path) {
  Counted run;
  common::Logger log =
      common::Logger::Plain([&](absl::string_view line) { run.warnings.emplace_back(line); });
  auto summary = GetLanguageSummary(path, log);
  EXPECT_TRUE(summary.ok());
  for (const auto& e : *summary) run.by_name[e.name] = e;
  run.major = *GetMajorLanguage(path, common::Logger::Plain([](absl::string_view) {}));
  return run;
}

// One "name:files" string per language, in the byte order of the names, so "C:1" comes before
// "Go:3" and ElementsAre needs no sorting.
std::vector<std::string> Names(const Counted& run) {
  std::vector<std::string> names;
  for (const auto& [name, e] : run.by_name) names.push_back(name + ":" + std::to_string(e.files));
  return names;
}

TEST(SummaryTest, SumsPerLanguageAndPicksTheMajorOne) {
  TempDir t;
  t.Write("a.go", "package a\n\n// doc\nfunc A() {}\n");
  t.Write("sub/b.go", "package b\n");
  t.Write(".hidden/c.go", "package c\n");  // hidden folders are walked
  t.Write("d.c", "int x;\n");
  t.Write("notes.unknownext", "whatever\n");
  Counted run = Count(t.path());
  EXPECT_THAT(Names(run), ElementsAre("C:1", "Go:3"));
  const LanguageSummaryEntry& go = run.by_name["Go"];
  // a.go gives 4 lines (2 code, 1 comment, 1 blank), b.go and c.go one code line each: 4 + 1 + 1 =
  // 6.
  EXPECT_EQ(go.lines, 6);
  EXPECT_EQ(go.code, 4);
  EXPECT_EQ(go.comment, 1);
  EXPECT_EQ(go.blank, 1);
  EXPECT_EQ(go.bytes, 30 + 10 + 10);
  EXPECT_EQ(run.major, "Go");
  EXPECT_THAT(run.warnings, IsEmpty());
}

TEST(SummaryTest, ExclusionWordsAnywhereInNameOrPath) {
  TempDir t;
  t.Write("vendor/a.go", "package a\n");
  t.Write("node_modules/b.js", "x\n");
  t.Write("x/third_party/c.go", "package c\n");
  // Holding an excluded word is enough: "node_modules_backup" and "old_vendor_list.py" are dropped
  // although neither equals the word.
  t.Write("node_modules_backup/d.go", "package d\n");
  t.Write("old_vendor_list.py", "x = 1\n");
  t.Write("kept.go", "package k\n");
  EXPECT_THAT(Names(Count(t.path())), ElementsAre("Go:1"));

  t.Write("vendor-tools/e.go", "package e\n");
  // The root's own path counts too: starting inside "vendor-tools" finds nothing, though e.go
  // would otherwise be counted.
  EXPECT_THAT(Count(t.path() + "/vendor-tools").by_name, IsEmpty());
}

TEST(SummaryTest, ShebangDecidesFilesWithoutExtension) {
  TempDir t;
  t.Write("direct", "#!/bin/sh\necho hi\n");
  // The interpreter is the argument of env here, not the program the line names first.
  t.Write("viaenv", "#!/usr/bin/env sh\necho hi\n");
  t.Write("plain", "echo hi\n");
  t.Write("unknown", "#!/usr/bin/no-such-interpreter\nx\n");
  EXPECT_THAT(Names(Count(t.path())), ElementsAre("Shell:2"));
}

TEST(SummaryTest, BinaryFilesAndLinksAreNotCounted) {
  TempDir t;
  // The zero byte lands at index 9999, the last of the first 10,000 bytes, so the file is binary;
  // in late.c it sits at index 10000, one byte further, and the file counts as C.
  std::string binary(9999, 'a');
  binary.push_back('\0');
  t.Write("bin.c", binary);
  std::string late(10000, 'a');
  late.push_back('\0');
  t.Write("late.c", late);  // the zero byte comes after the first 10,000
  t.Write("real.go", "package r\n");
  fs::create_symlink(t.path() + "/real.go", t.path() + "/link.go");
  EXPECT_THAT(Names(Count(t.path())), ElementsAre("C:1", "Go:1"));
}

TEST(SummaryTest, ManyFilesInAFolderAndLargeFiles) {
  TempDir t;
  // More files in one folder than the threads take at once.
  const std::string small = "package f\n\n// x\n";
  for (int i = 0; i < 300; ++i) t.Write("many/f" + std::to_string(i) + ".go", small);
  // Larger than a read buffer starts out, with a zero byte only after the first 10,000.
  std::string large;
  while (large.size() < 300000) large += "x := 1 // y\n";
  // Index 200000 is 8 bytes into a 12-byte line (16666 * 12 = 199992), so the zero replaces the
  // second slash and no newline: the line count stays as it was and the line is still code.
  large[200000] = '\0';
  t.Write("many/large.go", large);
  Counted run = Count(t.path());
  ASSERT_THAT(Names(run), ElementsAre("Go:301"));
  const LanguageSummaryEntry& go = run.by_name["Go"];
  // Each repeated line is 12 bytes long, and 300000 / 12 = 25000 lines exactly. Each has code
  // before its comment, so all of them add to code and none to comment.
  const int64_t large_lines = static_cast<int64_t>(large.size() / 12);
  EXPECT_EQ(go.lines, 300 * 3 + large_lines);
  EXPECT_EQ(go.code, 300 + large_lines);
  EXPECT_EQ(go.comment, 300);
  EXPECT_EQ(go.blank, 300);
  EXPECT_EQ(go.bytes, static_cast<int64_t>(300 * small.size() + large.size()));
}

TEST(SummaryTest, IgnoreFilesApplyToTheirSubtree) {
  TempDir t;
  t.Write(".gitignore", "*.py\n!keep.py\n/top.go\n");
  t.Write("a.py", "x = 1\n");
  t.Write("keep.py", "x = 1\n");
  t.Write("top.go", "package top\n");
  t.Write("sub/top.go", "package top\n");  // anchored pattern: only the top one
  t.Write("sub/.ignore", "*.c\n");
  t.Write("sub/x.c", "int x;\n");
  t.Write("y.c", "int y;\n");  // sub's .ignore does not reach up
  // Left over are y.c, sub/top.go, keep.py (taken back in by the later "!" pattern) and
  // .gitignore, which is itself a countable file.
  EXPECT_THAT(Names(Count(t.path())), ElementsAre("C:1", "Go:1", "Ignore File:1", "Python:1"));
}

// Folders far enough down that a file's path is longer than PATH_MAX are counted like any
// other, and their ignore files apply there.
TEST(SummaryTest, FilesDeeperThanPathMaxAreCounted) {
  TempDir t;
  t.Write("top.go", "package top\n");
  DeepFolder deep(t.path() + "/src");
  deep.Text("main.go", "package main\n\nfunc main() {}\n");
  deep.Text("lib/x.c", "int x;\n");
  deep.Text(".gitignore", "*.py\n");
  deep.Text("lib/skipped.py", "x = 1\n");
  Counted run = Count(t.path());
  EXPECT_THAT(Names(run), ElementsAre("C:1", "Go:2", "Ignore File:1"));
  // One line from top.go and two from the deep main.go, whose third line is blank.
  EXPECT_EQ(run.by_name["Go"].code, 1 + 2);
  EXPECT_THAT(run.warnings, IsEmpty());
}

TEST(SummaryTest, EmptyFolderMissingPathAndFileRoot) {
  TempDir t;
  Counted empty = Count(t.path());
  EXPECT_THAT(empty.by_name, IsEmpty());
  // With no entries there is no best one, so the name stays empty; that is not an error.
  EXPECT_EQ(empty.major, "");

  Counted missing = Count(t.path() + "/nope");
  EXPECT_THAT(missing.by_name, IsEmpty());
  ASSERT_EQ(missing.warnings.size(), 1u);
  EXPECT_THAT(missing.warnings[0],
              HasSubstr("WARN msg=failed to walk " + t.path() + "/nope: "));
  EXPECT_THAT(missing.warnings[0], HasSubstr("no such file or directory"));

  t.Write("one.go", "package one\n");
  EXPECT_THAT(Names(Count(t.path() + "/one.go")), ElementsAre("Go:1"));
}

TEST(SummaryTest, StopEndsTheCountWithoutAPartialSummary) {
  TempDir t;
  for (int i = 0; i < 50; ++i) t.Write(absl::StrCat("d", i % 5, "/f", i, ".go"), "package f\n");
  std::stop_source stop;
  // Requested before the count starts, so the outcome does not depend on timing. Both functions
  // must return the stopping error instead of an empty or partial result.
  stop.request_stop();
  const common::Logger quiet = common::Logger::Plain([](absl::string_view) {});
  EXPECT_EQ(GetLanguageSummary(t.path(), quiet, stop.get_token()).status(),
            common::StoppingError());
  EXPECT_EQ(GetMajorLanguage(t.path(), quiet, stop.get_token()).status(), common::StoppingError());
}

// A process that cannot start threads, or open more files, still counts (what it can) and
// never crashes.
TEST(SummaryTest, ThreadAndFileLimits) {
  TempDir t;
  for (int i = 0; i < 60; ++i) t.Write(absl::StrCat("d", i % 6, "/f", i, ".go"), "package f\n");
  t.Write("d0/x.py", "x = 1\n");
  // The limited children run as another user, who must be able to list and enter the folder.
  fs::permissions(t.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  // Returns plain text so that a child process can hand it back, sorted by name to be comparable.
  // A failed count yields its message instead, which then shows up in the failed comparison.
  auto names = [&] {
    const common::Logger quiet = common::Logger::Plain([](absl::string_view) {});
    auto summary = GetLanguageSummary(t.path(), quiet);
    if (!summary.ok()) return std::string(summary.status().message());
    std::map<std::string, int64_t> files;
    for (const auto& e : *summary) files[e.name] = e.files;
    std::string text;
    for (const auto& [name, n] : files) absl::StrAppend(&text, name, ":", n, " ");
    return text;
  };
  EXPECT_EQ(names(), "Go:60 Python:1 ");
  // Nobody owns no other process here, so a limit of one process leaves no room for a thread.
  EXPECT_EQ(common::testing::RunWithLimit({RLIMIT_NPROC, 1}, true, names), "Go:60 Python:1 ");
#ifndef ORVALD_UBSAN  // see this folder's CMakeLists.txt
  // Room for hardly any descriptor: folders and files that cannot be opened are passed over.
  const auto open = static_cast<rlim_t>(common::testing::OpenDescriptorCount());
  const std::string limited = common::testing::RunWithLimit(
      {RLIMIT_NOFILE, open + 2}, true, [&] { return std::string("done ") + names(); });
  // How much gets counted under this limit is left open. The prefix is enough: it is only returned
  // once names() has come back, so it shows that the count ended without a crash.
  EXPECT_THAT(limited, ::testing::StartsWith("done "));
#endif
}

}  // namespace
}  // namespace orvald::linecount
