/*
 * Runs tables of inputs and expected texts through JoinPath and LastElement. No files are needed,
 * since both work on the text alone.
 */
#include "common/path.h"

#include <vector>

#include "gtest/gtest.h"

namespace common {
namespace {

TEST(JoinPathTest, CleansLexically) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  };
  // The rows cover both routes through the cleaning: "/a/b" with "c" is already clean once joined,
  // while "/a/b/" gives a double slash and is rebuilt. "/.." cannot climb above the root, but
  // "../a" with "../../b" keeps two leading "..".
  for (const Case& c : std::vector<Case>{{"/a/b", "c", "/a/b/c"},
                                         {"/a/b/", "c", "/a/b/c"},
                                         {"/a/./b//", "c", "/a/b/c"},
                                         {"/a/b/..", "c", "/a/c"},
                                         {"/..", "c", "/c"},
                                         {"../a", "../../b", "../../b"},
                                         {".", "c", "c"},
                                         {"", "c", "c"},
                                         {"a", "", "a"},
                                         {"", "", "."},
                                         {"rel/x", ".", "rel/x"},
                                         {"rel", "..", "."},
                                         {"/", ".", "/"},
                                         {"/", "c", "/c"}}) {
    EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
  }
}

TEST(LastElementTest, IgnoresTrailingSlashes) {
  struct Case {
    const char* path;
    const char* want;
  };
  // "/a/b//" loses both slashes before the search, and "b" has no slash to cut at.
  for (const Case& c : std::vector<Case>{{"/a/b", "b"},
                                         {"/a/b//", "b"},
                                         {"b", "b"},
                                         {"/", "/"},
                                         {"///", "/"},
                                         {"", "."}}) {
    EXPECT_EQ(LastElement(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace common
