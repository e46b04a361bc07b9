#include "orvald/internal/git/discovery.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_join.h"
#include "common/testing/child.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"

namespace orvald::git {
namespace {

namespace fs = std::filesystem;
using ::common::testing::RunInChild;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;
using testing::TestRepo;
using testing::WriteFile;

class Discovery : public ::testing::Test {
 protected:
  Discovery()
      : home_(tmp_.path()),
        discover_(home_, WellKnowIgnorePathsFor(home_), [this] { return now_; }) {}

  // A repository: a folder holding a ".git" folder.
  void Repo(const std::string& rel) { fs::create_directories(home_ + "/" + rel + "/.git"); }

  std::vector<std::string> Discover(const std::string& root) {
    absl::StatusOr<RepoList> got = discover_.DiscoveryGitRepositories(root);
    EXPECT_TRUE(got.ok()) << got.status();
    return got.ok() ? **got : std::vector<std::string>{};
  }

  // The walk's outcome as text, for a step run in a child: "found: " and the folders, or the
  // failure.
  std::string Found(const std::string& root) {
    absl::StatusOr<RepoList> got = discover_.DiscoveryGitRepositories(root);
    if (!got.ok()) return std::string(got.status().message());
    return "found: " + absl::StrJoin(**got, " ");
  }

  TempDir tmp_;
  const std::string home_;
  absl::Time now_ = absl::FromUnixSeconds(1700000000);
  RepoDiscover discover_;
};

TEST_F(Discovery, SkipRulesAndWalkOrder) {
  Repo(".config/r");
  Repo("Library/r");
  Repo(".ssh/r");
  Repo("go/r");
  Repo("code/.hidden/r");
  Repo("b");
  Repo("b/inner");  // inside a repository: not found
  Repo("a");
  Repo("code/deep/er/r");
  WriteFile(home_ + "/code/wt/.git", "gitdir: /elsewhere\n");  // a worktree checkout
  fs::create_directory_symlink(home_ + "/a", home_ + "/code/link");
  WriteFile(home_ + "/z", "a file\n");
  EXPECT_THAT(Discover(home_),
              ElementsAre(home_ + "/a", home_ + "/b", home_ + "/code/.hidden/r",
                          home_ + "/code/deep/er/r", home_ + "/code/wt"));
}

TEST_F(Discovery, HomeThatIsARepositoryIsWalkedAndNotListed) {
  TestRepo dotfiles(home_);  // a home kept under git
  Repo("code/a");
  Repo("code/b");
  for (const std::string& root : {home_, home_ + "/"}) {
    EXPECT_THAT(Discover(root), ElementsAre(home_ + "/code/a", home_ + "/code/b")) << root;
  }
}

TEST_F(Discovery, RootThatIsARepository) {
  Repo("b");
  Repo("b/inner");
  EXPECT_THAT(Discover(home_ + "/b"), ElementsAre(home_ + "/b"));
}

TEST_F(Discovery, LinkToARepositoryAsRoot) {
  Repo("a");
  fs::create_directory_symlink(home_ + "/a", home_ + "/link");
  EXPECT_THAT(Discover(home_ + "/link"), IsEmpty());
}

TEST_F(Discovery, MissingRootIsCachedEmptyForTenMinutes) {
  const std::string root = home_ + "/later";
  EXPECT_THAT(Discover(root), IsEmpty());
  Repo("later/r");
  now_ += absl::Minutes(5);  // a read does not extend the entry's life
  EXPECT_THAT(Discover(root), IsEmpty());
  now_ += absl::Minutes(5) - absl::Nanoseconds(1);
  EXPECT_THAT(Discover(root), IsEmpty());
  now_ += absl::Nanoseconds(1);
  EXPECT_THAT(Discover(root), ElementsAre(root + "/r"));
}

TEST_F(Discovery, HitSharesTheStoredList) {
  Repo("a");
  absl::StatusOr<RepoList> first = discover_.DiscoveryGitRepositories(home_);
  Repo("b");
  absl::StatusOr<RepoList> second = discover_.DiscoveryGitRepositories(home_);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_THAT(**second, ElementsAre(home_ + "/a"));
}

TEST_F(Discovery, KeepsTenRoots) {
  for (int i = 0; i < 11; ++i) fs::create_directories(home_ + "/r" + std::to_string(i));
  for (int i = 0; i < 11; ++i) Discover(home_ + "/r" + std::to_string(i));
  Repo("r0/x");
  Repo("r10/x");
  EXPECT_THAT(Discover(home_ + "/r10"), IsEmpty());  // still cached
  EXPECT_THAT(Discover(home_ + "/r0"), ElementsAre(home_ + "/r0/x"));  // evicted, walked
}

TEST_F(Discovery, OtherFailuresEndTheWalkAndCacheNothing) {
  WriteFile(home_ + "/f", "x");
  const std::string root = home_ + "/f/sub";  // lstat: not a directory
  absl::StatusOr<RepoList> got = discover_.DiscoveryGitRepositories(root);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().message(), "error walking the path " + root + ": lstat " + root +
                                        ": not a directory");
  fs::remove(home_ + "/f");
  Repo("f/sub");
  EXPECT_THAT(Discover(root), ElementsAre(root));
}

TEST_F(Discovery, UnreadableFolderIsPassedOver) {
  Repo("open/r");
  Repo("shut/r");
  fs::permissions(home_, fs::perms::all);
  fs::permissions(home_ + "/open", fs::perms::all);
  fs::permissions(home_ + "/shut", fs::perms::owner_all);
  // Root reads every folder, so the walk runs as nobody, to whom "shut" answers EACCES.
  EXPECT_EQ(RunInChild(true, [&] { return Found(home_); }), "found: " + home_ + "/open/r");
}

TEST_F(Discovery, FolderReadRefusedWithEpermIsPassedOver) {
  Repo("a");
  // The child's folder reads fail with EPERM, as a privacy-protected folder's do: a seccomp
  // filter answers every getdents64 so. It reads only the call number, which is enough for
  // the test's own calls, all made in the native ABI.
  const auto walk_refused = [&] {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getdents64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{.len = static_cast<unsigned short>(std::size(code)), .filter = code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
      return std::string("seccomp failed");
    }
    return Found(home_);
  };
  EXPECT_EQ(RunInChild(false, walk_refused), "found: ");
  EXPECT_THAT(Discover(home_), ElementsAre(home_ + "/a"));  // the same walk, not refused
}

TEST_F(Discovery, CallersThatMissTogetherShareOneWalk) {
  Repo("a");
  Repo("code/b");
  // The cache reads the clock at the start of every look and before every store. A caller's
  // later readings (its look under the walk lock, its store) wait until every caller has
  // begun its first look, so that no list is stored before the others have (almost surely)
  // missed.
  constexpr int kCallers = 4;
  std::latch first_looks(kCallers);
  RepoDiscover discover(home_, {}, [&] {
    thread_local bool looked = false;
    if (!looked) {
      looked = true;
      first_looks.count_down();
    } else {
      first_looks.wait();
    }
    return now_;
  });
  std::vector<absl::StatusOr<RepoList>> got(kCallers);
  {
    std::vector<std::jthread> callers;
    for (auto& g : got) {
      callers.emplace_back([&] { g = discover.DiscoveryGitRepositories(home_); });
    }
  }
  ASSERT_TRUE(got[0].ok()) << got[0].status();
  EXPECT_THAT(**got[0], ElementsAre(home_ + "/a", home_ + "/code/b"));
  for (const auto& g : got) EXPECT_EQ(g.ok() ? g->get() : nullptr, got[0]->get());
}

TEST(ProcessWideDiscovery, UsesOneCachedInstance) {
  TempDir tmp;
  fs::create_directories(tmp.path() + "/r/.git");
  absl::StatusOr<RepoList> a = DiscoveryGitRepositories(tmp.path());
  absl::StatusOr<RepoList> b = DiscoveryGitRepositories(tmp.path());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_THAT(**a, ElementsAre(tmp.path() + "/r"));
  EXPECT_EQ(a->get(), b->get());
}

}  // namespace
}  // namespace orvald::git
