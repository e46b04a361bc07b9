#include "orvald/internal/scanner/walk.h"

#include <limits.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/deep_folder.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::scanner::internal {
namespace {

using common::testing::DeepFolder;
using common::testing::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct WalkResult {
  std::vector<DetectedProject> projects;  // sorted by path
  uint64_t scanned_files = 0;
};

// Walks `root` with `workers` workers over a limit of `slots`, keeping the projects found.
// No walk step holds a slot while it hands a project on.
WalkResult Walk(const std::string& root, const SkipRules& skip, size_t workers = 4,
                size_t slots = 6, std::stop_token stop = {}) {
  ConcurrencyLimit limit(slots);
  ScanProgress progress;
  std::mutex mu;
  WalkResult result;
  walkthrough(root, {.skip = &skip, .limit = &limit, .workers = workers, .stop = stop},
              progress, [&](DetectedProject p) {
                std::lock_guard lock(mu);
                result.projects.push_back(std::move(p));
              });
  EXPECT_EQ(limit.slots_free(), slots) << "every slot goes back";
  std::sort(result.projects.begin(), result.projects.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  result.scanned_files = progress.scanned_files();
  return result;
}

std::vector<std::string> Paths(const WalkResult& r) {
  std::vector<std::string> paths;
  for (const DetectedProject& p : r.projects) paths.push_back(p.path);
  return paths;
}

TEST(WalkTest, RecognisesProjectsAndNeverEntersThem) {
  TempTree t;
  t.Text("code/web/package.json", "{}");
  t.Dir("code/web/.git");
  t.Dir("code/web/node_modules/dep/.git");       // inside a project: never found
  t.Text("code/web/node_modules/dep/package.json", "{}");
  t.Text("code/tool/Cargo.toml", "");             // a marker without git
  t.Dir("code/tool/inner/.git");
  t.Dir("code/bare/.git");                         // git without a marker
  t.Text("code/jvm/pom.xml", "");
  t.Text("code/jvm/build.gradle", "");
  t.Text("code/jvm/requirements.txt", "");
  t.Dir("code/fake/package.json");                 // a folder is no marker
  t.Text("code/fake/.git", "gitdir: elsewhere");   // nor is a .git file
  t.Text("code/readme.txt", "x");
  const SkipRules skip;

  WalkResult r = Walk(t.Path("code"), skip);
  ASSERT_THAT(Paths(r), ElementsAre(t.Path("code/bare"), t.Path("code/jvm"),
                                    t.Path("code/tool"), t.Path("code/web")));
  EXPECT_TRUE(r.projects[0].with_git);
  EXPECT_THAT(r.projects[0].recognized_programming_languages, IsEmpty());
  EXPECT_FALSE(r.projects[1].with_git);
  EXPECT_THAT(r.projects[1].recognized_programming_languages,
              ElementsAre("Java", "Maven", "Gradle", "Python"));
  EXPECT_THAT(r.projects[2].recognized_programming_languages, ElementsAre("Rust"));
  EXPECT_FALSE(r.projects[2].with_git);
  EXPECT_TRUE(r.projects[3].with_git);
  EXPECT_THAT(r.projects[3].recognized_programming_languages, ElementsAre("JavaScript"));
  // code: 6 entries; web, tool, bare, jvm: 3+2+1+3; fake: 2. Nothing below a project counts.
  EXPECT_EQ(r.scanned_files, 6u + 3 + 2 + 1 + 3 + 2);
}

// Markers and ".git" are known by the listing's entry types; links are followed.
TEST(WalkTest, LinksAmongMarkersAreFollowed) {
  TempTree t;
  t.Text("elsewhere/package.json", "{}");
  t.Dir("elsewhere/git");
  t.Dir("elsewhere/folder");
  t.Symlink("code/linked/package.json", "elsewhere/package.json");  // to a file: a marker
  t.Symlink("code/linked/.git", "elsewhere/git");                    // to a folder: git
  t.Symlink("code/dangling/package.json", "elsewhere/none");         // to nothing: none
  t.Symlink("code/dangling/go.mod", "elsewhere/folder");             // to a folder: none
  t.Text("code/dangling/x", "");
  WalkResult r = Walk(t.Path("code"), SkipRules());
  ASSERT_THAT(Paths(r), ElementsAre(t.Path("code/linked")));
  EXPECT_TRUE(r.projects[0].with_git);
  EXPECT_THAT(r.projects[0].recognized_programming_languages, ElementsAre("JavaScript"));
}

TEST(WalkTest, RootThatIsAProjectIsTheOnlyProject) {
  TempTree t;
  t.Text("app/package.json", "{}");
  t.Dir("app/.git");
  t.Dir("app/sub/.git");
  WalkResult r = Walk(t.Path("app"), SkipRules());
  EXPECT_THAT(Paths(r), ElementsAre(t.Path("app")));
  EXPECT_EQ(r.scanned_files, 3u);
}

TEST(WalkTest, RootsThatGiveNothing) {
  TempTree t;
  t.Dir("empty");
  t.Text("file", "x");
  for (const std::string& root : {t.Path("missing"), t.Path("empty"), t.Path("file")}) {
    WalkResult r = Walk(root, SkipRules());
    EXPECT_THAT(r.projects, IsEmpty()) << root;
    EXPECT_EQ(r.scanned_files, 0u) << root;
  }
}

TEST(WalkTest, FindsAProjectDeeperThanPathMax) {
  TempTree t;
  DeepFolder deep(t.Path("code"));
  deep.Text("app/package.json", "{}");
  deep.Dir("app/.git");
  WalkResult r = Walk(t.Path("code"), SkipRules());
  ASSERT_THAT(Paths(r), ElementsAre(deep.Path("app")));
  EXPECT_GT(r.projects[0].path.size(), static_cast<size_t>(PATH_MAX));
  EXPECT_TRUE(r.projects[0].with_git);
  EXPECT_THAT(r.projects[0].recognized_programming_languages, ElementsAre("JavaScript"));
  // code and every folder of the chain: 1 entry each; app: 2.
  EXPECT_EQ(r.scanned_files, 1u + deep.levels() + 2);
}

TEST(WalkTest, FollowsLinksToFolders) {
  TempTree t;
  t.Dir("real/proj/.git");
  t.Symlink("root/link", "real");
  WalkResult r = Walk(t.Path("root"), SkipRules());
  EXPECT_THAT(Paths(r), ElementsAre(t.Path("root/link/proj")));
}

TEST(WalkTest, LinksBackUpTheTreeAreNotWalkedRound) {
  // Two links to an ancestor in one folder would otherwise double the walk at every level.
  TempTree t;
  t.Dir("root/a/b/proj/.git");
  t.Symlink("root/a/b/up1", "root/a");
  t.Symlink("root/a/b/up2", "root");
  t.Symlink("root/side", "root/a/b");  // reached twice, but no cycle: walked twice
  WalkResult r = Walk(t.Path("root"), SkipRules());
  EXPECT_THAT(Paths(r), ElementsAre(t.Path("root/a/b/proj"), t.Path("root/side/proj")));
}

TEST(WalkTest, SkipsHomeDotFoldersAndWellKnownFoldersButCountsTheirEntries) {
  TempTree t;
  t.Dir("home/.ssh/keys/.git");
  t.Dir("home/.config/tool/.git");
  t.Dir("home/code/.archive/old/.git");  // a dot folder deeper down is walked
  t.Dir("home/Movies/film/.git");
  SkipRules skip{t.Path("home"), {t.Path("home/Movies")}};
  WalkResult r = Walk(t.Path("home"), skip);
  EXPECT_THAT(Paths(r), ElementsAre(t.Path("home/code/.archive/old")));
  // home 4, .ssh 1, .config 1, Movies 1, code 1, .archive 1, old 1.
  EXPECT_EQ(r.scanned_files, 10u);

  // A root that is itself skipped lists its entries and ends.
  r = Walk(t.Path("home/.ssh"), skip);
  EXPECT_THAT(r.projects, IsEmpty());
  EXPECT_EQ(r.scanned_files, 1u);
}

TEST(WalkTest, ManyProjectsThroughOneSlotAndAFullQueue) {
  // One slot for four workers: a worker waiting to queue a project holds the only slot, so
  // the walk must still make progress as projects are taken.
  TempTree t;
  for (int i = 0; i < 40; ++i) t.Dir("root/d" + std::to_string(i % 5) + "/p" + std::to_string(i) + "/.git");
  WalkResult r = Walk(t.Path("root"), SkipRules(), /*workers=*/4, /*slots=*/1);
  EXPECT_EQ(r.projects.size(), 40u);
}

TEST(WalkTest, StoppedWalkExaminesNothing) {
  TempTree t;
  t.Dir("root/p/.git");
  std::stop_source stop;
  stop.request_stop();
  WalkResult r = Walk(t.Path("root"), SkipRules(), 4, 6, stop.get_token());
  EXPECT_THAT(r.projects, IsEmpty());
  EXPECT_EQ(r.scanned_files, 0u);
}

}  // namespace
}  // namespace orvald::scanner::internal
