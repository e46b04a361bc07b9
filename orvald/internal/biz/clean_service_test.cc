/*
 * Runs CleanService on real files in a temporary tree and checks three results of each call: what
 * it returns, what is left on disk, and which log lines it wrote. Both fixtures build a new
 * service for each call on the logger of a shared Lines object, so the lines of a test add up over
 * its calls. Cases that need denied permissions or low resource limits run the call in a child
 * process, which hands back its total and log as one string, while the parent checks the disk
 * afterwards. Simulator cases put a stub xcrun first in PATH, so that its arguments can be read
 * from a file.
 */
#include "orvald/internal/biz/clean_service.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/context.h"
#include "common/logger.h"
#include "common/read_file.h"
#include "common/testing/child.h"
#include "common/testing/open_descriptors.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::biz {
namespace {

using common::testing::Dir;
using common::testing::File;
using common::testing::kNobody;
using common::testing::OpenDescriptorCount;
using common::testing::RunInChild;
using common::testing::RunWithLimit;
using common::testing::ScopedEnv;
using common::testing::Symlink;
using common::testing::TempTree;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Uses lstat, so a link counts as present even when its target is gone. Every lstat failure reads
// as absent, a denied lookup included.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The threads of this process right now.
int Threads() {
  // The count comes from the kernel's status file for this process, so it includes threads started
  // by the runtime and libraries.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // "Threads:" is 8 characters long; substr(8) leaves the blank and the number, and stoi skips
    // leading blanks, so "Threads:" followed by a tab and 5 gives 5.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  // Reached when the file cannot be opened or holds no such line.
  return -1;
}

// Collects the lines of a plain logger; the service logs from its worker threads.
class Lines {
 public:
  // The logger keeps a pointer to this object, so the object must outlive every service that logs
  // with it.
  common::Logger logger() {
    return common::Logger::Plain([this](absl::string_view line) {
      // The lock covers both the append and the callback, so callbacks run one at a time. A
      // callback must not call Get() or log here again: the mutex is not recursive.
      std::lock_guard<std::mutex> lock(mu_);
      lines_.emplace_back(line);
      if (on_line_) on_line_();
    });
  }
  // Runs `fn` under the lock with every line written; set it before logging starts.
  void OnLine(std::function<void()> fn) { on_line_ = std::move(fn); }
  // Returns a copy, so matchers can work on it without holding the lock.
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::function<void()> on_line_;
};

// The context is done before the service sees it, so no item may be started.
common::ContextPtr Cancelled() {
  common::ContextPtr ctx = common::Context::WithCancel(common::Context::Background());
  ctx->Cancel();
  return ctx;
}

// Hands `rel` and everything below it to the user nobody (see RunInChild).
std::string Describe(const std::vector<XcodeReclaimableItemCleanReport>& reports) {
  std::vector<std::string> parts;
  for (const XcodeReclaimableItemCleanReport& r : reports) {
    parts.push_back(absl::StrCat(r.item.name, "=", r.success));
  }
  // Reports arrive in the order the deletions finished, which varies between runs; sorting makes
  // the text comparable. The order is by byte, so capitals come first: "Relative=0,iPhone=1".
  std::sort(parts.begin(), parts.end());
  return absl::StrJoin(parts, ",");
}

class CleanDependencyTest : public ::testing::Test {
 protected:
  uint64_t Clean(const std::vector<CleanDependencyProject>& projects,
                 const common::ContextPtr& ctx = common::Context::Background()) {
    // The service is a temporary that lives until the end of this statement, so the call has
    // returned before it is destroyed.
    return NewCleanService(lines_.logger())->CleanDependencyProjects(ctx, projects).total_size;
  }

  TempTree tree_;
  Lines lines_;
};

TEST_F(CleanDependencyTest, FilesOf10And20BytesAndAnEmptyFolderCount30) {
  tree_.Build({File("p/node_modules/a", 10), Dir("p/node_modules/empty"), File("p/target/b", 20)});
  // Only the two folders inside p are listed, so p itself must survive. The total is 10 + 0 + 20,
  // the empty folder adding nothing.
  EXPECT_EQ(Clean({{"p", tree_.Path("p"),
                    {tree_.Path("p/node_modules"), tree_.Path("p/target")}}}),
            30u);
  EXPECT_FALSE(Exists(tree_.Path("p/node_modules")));
  EXPECT_FALSE(Exists(tree_.Path("p/target")));
  EXPECT_TRUE(Exists(tree_.Path("p")));
  EXPECT_THAT(lines_.Get(), Contains("DEBUG biz/clean=removing path: " + tree_.Path("p/target")));
}

TEST_F(CleanDependencyTest, MissingPathAddsNothing) {
  tree_.File("q/a", 5);
  // One path is missing and adds 0, the other holds 5 bytes. A missing path is no failure either,
  // hence no ERROR line.
  EXPECT_EQ(Clean({{"p", "", {tree_.Path("missing")}}, {"q", "", {tree_.Path("q")}}}), 5u);
  EXPECT_THAT(lines_.Get(), Not(Contains(HasSubstr("ERROR"))));
}

TEST_F(CleanDependencyTest, NoProjects) {
  EXPECT_EQ(Clean({}), 0u);
  // A project without paths is a separate case from having no projects at all.
  EXPECT_EQ(Clean({{"p", "", {}}}), 0u);
}

TEST_F(CleanDependencyTest, RelativePathIsRefusedAndLogged) {
  tree_.File("rel/x/a", 5);
  const std::string cwd = std::filesystem::current_path();
  // From inside the tree "rel/x" names a folder that exists, so its survival shows a refusal and
  // not merely a path that was not found.
  ASSERT_EQ(chdir(tree_.Path("").c_str()), 0);
  const uint64_t total = Clean({{"p", "", {"rel/x"}}});
  // The working directory belongs to the whole process, so it is put back before the checks and
  // before the tree goes away.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(total, 0u);
  EXPECT_TRUE(Exists(tree_.Path("rel/x/a")));
  EXPECT_THAT(lines_.Get(), Contains("ERROR biz/clean=remove rel/x: path is not absolute"));
}

TEST_F(CleanDependencyTest, LinkToAFolderOutsideLeavesItIntact) {
  tree_.Build({File("outside/keep", 1000), File("p/node_modules/a", 1),
               Symlink("p/node_modules/link", "outside")});
  // Has to be read before the deletion, which removes the link. Following the link would add the
  // 1000 bytes outside instead of this size.
  const uint64_t link_size = tree_.LinkSize("p/node_modules/link");
  EXPECT_EQ(Clean({{"p", "", {tree_.Path("p/node_modules")}}}), 1 + link_size);
  EXPECT_FALSE(Exists(tree_.Path("p/node_modules")));
  EXPECT_TRUE(Exists(tree_.Path("outside/keep")));
}

TEST_F(CleanDependencyTest, UndeletableEntryStaysCountedAndIsLogged) {
  tree_.Build({File("w/t/a", 10), File("w/t/locked/f", 20)});
  tree_.GiveTo("w", kNobody);
  // Without write permission on the folder, f can be listed and measured but not unlinked. That is
  // why its 20 bytes count although it stays: 10 + 20 = 30.
  tree_.Chmod("w/t/locked", 0555);
  // The child's log lines stay in its own memory, so they have to travel back in the returned
  // text. The total comes last, so each log line ends in a newline that the checks can match.
  const std::string out = RunInChild(true, [&] {
    const uint64_t total = Clean({{"p", "", {tree_.Path("w/t")}}});
    return absl::StrCat(absl::StrJoin(lines_.Get(), "\n"), "\ntotal ", total);
  });
  EXPECT_THAT(out, HasSubstr(absl::StrCat("\nERROR biz/clean=unlinkat ", tree_.Path("w/t/locked/f"),
                                          ": permission denied\n")));
  EXPECT_THAT(out, HasSubstr("\ntotal 30"));
  EXPECT_TRUE(Exists(tree_.Path("w/t/locked/f")));
  // The failure in locked does not stop the deletion of its sibling.
  EXPECT_FALSE(Exists(tree_.Path("w/t/a")));
}

TEST_F(CleanDependencyTest, UnreadableEntryIsLoggedAsASizeProblem) {
  tree_.Build({File("w/t/a", 10), File("w/t/nosearch/f", 20)});
  tree_.GiveTo("w", kNobody);
  // Read without search permission lets the folder be listed, but lstat on f fails. The name is
  // known and the size is not, so only the 10 bytes of a are counted.
  tree_.Chmod("w/t/nosearch", 0444);
  const std::string out = RunInChild(true, [&] {
    const uint64_t total = Clean({{"p", "", {tree_.Path("w/t")}}});
    return absl::StrCat(absl::StrJoin(lines_.Get(), "\n"), "\ntotal ", total);
  });
  const std::string f = tree_.Path("w/t/nosearch/f");
  EXPECT_THAT(out, HasSubstr(absl::StrCat("\nERROR biz/clean=get size for file: ", f, " lstat ",
                                          f, ": permission denied\n")));
  EXPECT_THAT(out, HasSubstr("\ntotal 10"));
}

TEST_F(CleanDependencyTest, ThousandPathsOnABoundedPool) {
  CleanDependencyProject project{"p", "", {}};
  uint64_t want = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string rel = absl::StrCat("p/", i);
    // Even numbers are plain files of 1 to 7 bytes, odd ones folders with a file of 0 to 4 bytes
    // and an empty subfolder. For example, 8 gives a file of 2 bytes and 9 a folder holding 4
    // bytes.
    if (i % 2 == 0) {
      tree_.File(rel, i % 7 + 1);
    } else {
      tree_.File(rel + "/a", i % 5);
      tree_.Dir(rel + "/sub");
    }
    want += i % 2 == 0 ? i % 7 + 1 : i % 5;
    project.reclaimable_item_paths.push_back(tree_.Path(rel));
  }
  // A first call lets the runtime start whatever threads of its own it starts lazily (the
  // ThreadSanitizer runtime has one), and the process's pool start, so that any thread a
  // clean would start of its own shows below.
  tree_.File("warm-up/a", 1);
  tree_.File("warm-up/b", 1);
  EXPECT_EQ(Clean({{"w", "", {tree_.Path("warm-up/a"), tree_.Path("warm-up/b")}}}), 2u);
  // Taken after the warm-up call, so threads started lazily by it are already part of the
  // baseline.
  const int before = Threads();
  int most = before;
  // Samples the thread count at every log line, while deletions are under way. The callback runs
  // under the lock of Lines, so the worker threads do not race on most.
  lines_.OnLine([&] { most = std::max(most, Threads()); });
  EXPECT_EQ(Clean({project}), want);
  // The deletions run on the process's pool and the caller: not one thread comes on top.
  EXPECT_EQ(most, before);
  EXPECT_TRUE(std::filesystem::is_empty(tree_.Path("p")));
}

TEST_F(CleanDependencyTest, CancelledContextDeletesNothing) {
  tree_.File("p/a", 5);
  EXPECT_EQ(Clean({{"p", "", {tree_.Path("p")}}}, Cancelled()), 0u);
  EXPECT_TRUE(Exists(tree_.Path("p/a")));
  // Not even the "removing path" debug line appears, so the context is looked at before an item is
  // announced.
  EXPECT_THAT(lines_.Get(), IsEmpty());
}

// Out of threads, every path is still deleted (by the calling thread); out of descriptors,
// what cannot be opened is logged and the rest goes. Never a crash.
TEST_F(CleanDependencyTest, ThreadAndDescriptorLimits) {
  // The first ten paths serve the thread limit and the last ten the descriptor limit, because each
  // child really deletes its share from the common tree.
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    tree_.File(absl::StrCat("w/p", i, "/a/b/c/d/e/f"), 3);
    paths.push_back(tree_.Path(absl::StrCat("w/p", i)));
  }
  tree_.GiveTo("w", kNobody);
  const std::string threads = RunWithLimit({RLIMIT_NPROC, 1}, true, [&] {
    const uint64_t total = Clean({{"p", "", {paths.begin(), paths.begin() + 10}}});
    return absl::StrCat("total ", total, "\n", absl::StrJoin(lines_.Get(), "\n"));
  });
  // Ten files of 3 bytes each: the full total is reached without a helper thread.
  EXPECT_THAT(threads, ::testing::StartsWith("total 30\n"));
  EXPECT_THAT(threads, Not(HasSubstr("ERROR")));
#ifndef ORVALD_UBSAN  // see this folder's CMakeLists.txt
  // Room for three more: a removal holds one per folder level, and these paths are seven deep.
  const auto open = static_cast<rlim_t>(OpenDescriptorCount());
  const std::string descriptors = RunWithLimit({RLIMIT_NOFILE, open + 3}, true, [&] {
    const uint64_t total = Clean({{"p", "", {paths.begin() + 10, paths.end()}}});
    return absl::StrCat("total ", total, "\n", absl::StrJoin(lines_.Get(), "\n"));
  });
  // Accepts open as well as openat, so the check does not depend on which of the two calls runs
  // out of descriptors.
  EXPECT_THAT(descriptors, ::testing::ContainsRegex("ERROR biz/clean=open(at)? /[^\n]*: too "
                                                     "many open files"));
#endif
  // Only the first ten must be gone; under the descriptor limit some of the others may remain.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(Exists(paths[i]));
}

class CleanXcodeTest : public ::testing::Test {
 protected:
  std::vector<XcodeReclaimableItemCleanReport> Clean(
      const std::vector<XcodeReclaimableItem>& items,
      const common::ContextPtr& ctx = common::Context::Background()) {
    return NewCleanService(lines_.logger())->CleanXcodeReclaimableItem(ctx, items);
  }

  TempTree tree_;
  Lines lines_;
};

TEST_F(CleanXcodeTest, ReportsEveryItem) {
  tree_.Build({File("DerivedData/App-abc/Build/x", 10), File("Archives/2024/a.xcarchive/y", 1)});
  const std::vector<XcodeReclaimableItemCleanReport> reports =
      Clean({{tree_.Path("DerivedData/App-abc"), "App", 10},
             {tree_.Path("Archives/2024/a.xcarchive"), "Archive", 1},
             {tree_.Path("missing"), "Missing", 0},
             {"relative/path", "Relative", 0}});
  // A path that does not exist counts as cleaned, while a relative one does not.
  EXPECT_EQ(Describe(reports), "App=1,Archive=1,Missing=1,Relative=0");
  EXPECT_FALSE(Exists(tree_.Path("DerivedData/App-abc")));
  EXPECT_FALSE(Exists(tree_.Path("Archives/2024/a.xcarchive")));
  EXPECT_THAT(lines_.Get(),
              Contains("DEBUG biz/clean=removing path: " + tree_.Path("DerivedData/App-abc")));
  EXPECT_THAT(lines_.Get(), Contains("ERROR biz/clean=remove relative/path: path is not absolute"));
  // The position of a report is not fixed, so the item is looked up by name. Its size must come
  // back as the caller gave it.
  for (const XcodeReclaimableItemCleanReport& r : reports) {
    if (r.item.name == "App") {
      EXPECT_EQ(r.item.size_in_bytes, 10);
    }
  }
}

TEST_F(CleanXcodeTest, FailedDeletionIsReportedNotCleaned) {
  tree_.Build({File("w/DerivedData/App-abc/locked/x", 10), File("w/DerivedData/Other-def/y", 1)});
  tree_.GiveTo("w", kNobody);
  tree_.Chmod("w/DerivedData/App-abc/locked", 0555);
  const std::string out = RunInChild(true, [&] {
    return Describe(Clean({{tree_.Path("w/DerivedData/App-abc"), "App", 10},
                           {tree_.Path("w/DerivedData/Other-def"), "Other", 1}}));
  });
  // One entry that cannot be deleted makes the whole item fail, without affecting the other item.
  EXPECT_EQ(out, "App=0,Other=1");
}

TEST_F(CleanXcodeTest, SimulatorIsDeletedThenUnregisteredAndXcrunFailureIsOnlyLogged) {
  // Ends in a lower-case digit after upper-case ones, so both cases have to be accepted.
  constexpr char kUdid[] = "0F3C2A7E-1B4D-4E5F-9A8B-7C6D5E4F3A2b";
  tree_.File(absl::StrCat("Devices/CoreSimulator/Devices/", kUdid, "/data/f"), 10);
  // The stub appends its arguments to a file, so a second run would show as a second line; it then
  // prints a message and fails with status 1.
  tree_.Text("bin/xcrun",
             absl::StrCat("#!/bin/sh\necho \"$@\" >> ", tree_.Path("args"),
                          "\necho no such device\nexit 1\n"));
  ASSERT_EQ(chmod(tree_.Path("bin/xcrun").c_str(), 0755), 0);
  const std::string device = tree_.Path(absl::StrCat("Devices/CoreSimulator/Devices/", kUdid));
  std::vector<XcodeReclaimableItemCleanReport> reports;
  {
    const char* path = getenv("PATH");
    // The stub's folder goes in front of the old PATH, hiding a real xcrun while other commands
    // stay reachable. The block limits the change to this call.
    const ScopedEnv env("PATH", absl::StrCat(tree_.Path("bin"), ":", path ? path : ""));
    // The second item ends in the same valid identifier but is relative, so only the refusal of
    // its path can keep xcrun from running for it.
    reports = Clean({{device, "iPhone", 10},
                     {absl::StrCat("CoreSimulator/Devices/", kUdid), "Relative", 1}});
  }

  // The iPhone item is reported cleaned although xcrun failed: success speaks of the folder alone.
  EXPECT_EQ(Describe(reports), "Relative=0,iPhone=1");
  EXPECT_FALSE(Exists(device));
  const absl::StatusOr<std::string> args = common::ReadFile(tree_.Path("args"));
  ASSERT_TRUE(args.ok()) << args.status();
  EXPECT_EQ(*args, absl::StrCat("simctl delete ", kUdid, "\n"))
      << "nothing runs for a refused path";
  EXPECT_THAT(lines_.Get(), Contains(absl::StrCat("INFO biz/clean=removing simulator: ", kUdid)));
  EXPECT_THAT(lines_.Get(),
              Contains("ERROR biz/clean=exit status 1 command output: no such device\n"));
}

// simctl takes words and options where the identifier goes; "delete all" would remove every
// simulator. A folder of any such name is deleted as a folder and nothing runs.
TEST_F(CleanXcodeTest, OnlyADeviceIdentifierReachesXcrun) {
  // The last two names have the full 36 characters, so checking the length alone would let them
  // through.
  const std::string names[] = {"all", "unavailable", "booted", "-h",
                               "0F3C2A7E-1B4D-4E5F-9A8B-7C6D5E4F3A2",     // one digit short
                               "0F3C2A7E-1B4D-4E5F-9A8B-7C6D5E4F3A2G",    // not hexadecimal
                               "0F3C2A7E1-B4D-4E5F-9A8B-7C6D5E4F3A2B"};   // dashes misplaced
  tree_.Text("bin/xcrun", absl::StrCat("#!/bin/sh\necho \"$@\" >> ", tree_.Path("args"), "\n"));
  ASSERT_EQ(chmod(tree_.Path("bin/xcrun").c_str(), 0755), 0);
  std::vector<XcodeReclaimableItem> items;
  for (const std::string& name : names) {
    tree_.File(absl::StrCat("CoreSimulator/Devices/", name, "/f"), 1);
    items.push_back({tree_.Path(absl::StrCat("CoreSimulator/Devices/", name)), name, 1});
  }
  {
    const char* path = getenv("PATH");
    const ScopedEnv env("PATH", absl::StrCat(tree_.Path("bin"), ":", path ? path : ""));
    Clean(items);
  }
  // The stub creates this file on its first run, so its absence shows that xcrun ran for none of
  // the names.
  EXPECT_FALSE(Exists(tree_.Path("args"))) << "xcrun ran";
  for (const std::string& name : names) {
    EXPECT_FALSE(Exists(tree_.Path(absl::StrCat("CoreSimulator/Devices/", name)))) << name;
    EXPECT_THAT(lines_.Get(), Contains(absl::StrCat("WARN biz/clean=not removing simulator: \"",
                                                    name, "\" is not a device identifier")));
  }
}

TEST_F(CleanXcodeTest, CancelledContextDeletesNothingAndReportsNothing) {
  tree_.File("DerivedData/App-abc/x", 10);
  // A skipped item is left out of the result altogether, not reported as failed.
  EXPECT_THAT(Clean({{tree_.Path("DerivedData/App-abc"), "App", 10}}, Cancelled()), IsEmpty());
  EXPECT_TRUE(Exists(tree_.Path("DerivedData/App-abc/x")));
  EXPECT_THAT(lines_.Get(), IsEmpty());
}

}  // namespace
}  // namespace orvald::biz
