/*
 * Exercises configuration loading and live reloading against real files in temporary folders. A
 * test writes its files, loads them, and compares the resulting tree or error text with the
 * expected one. Tests that need only the tree go through LoadTree, which drops the loader again;
 * those that watch for changes keep the loader and poll Current(), because re-reading happens on
 * the watch's thread. LogCapture is shared between that thread and the test, so its lines sit
 * behind a mutex. Permission failures are provoked in a child process that gives up root's rights.
 */
#include "orvald/internal/conf/loader.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/testing/child.h"
#include "common/testing/eventually.h"
#include "common/testing/temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::conf {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;
using common::testing::Eventually;
using common::testing::TempDir;

// Collects the lines a logger writes.
class LogCapture {
 public:
  // The returned logger holds a bare pointer to this object, so the capture has to outlive every
  // loader that logs to it. The tests declare the capture before the loader: locals are destroyed
  // in reverse order, so the loader has stopped its watcher before the capture goes away.
  common::Logger logger() {
    return common::Logger::Plain([this](auto line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.emplace_back(line.data(), line.size());
    });
  }
  // Hands out a copy made under the lock, so callers can go through the lines while the watch's
  // thread appends more.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  bool Contains(const std::string& text) const {
    for (const std::string& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Returns a copy of the tree, since tree() refers into a loader that is destroyed on return. A
// failed load comes back as its status, so callers can compare the message.
absl::StatusOr<Json> LoadTree(const std::string& path) {
  LogCapture log;
  absl::StatusOr<std::unique_ptr<Loader>> loader = Loader::Load(path, log.logger());
  if (!loader.ok()) return loader.status();
  return (*loader)->tree();
}

TEST(LoaderTest, FolderReadsOnlyVisibleRegularFilesDirectlyInside) {
  TempDir dir("conf_test");
  dir.Write("config.yaml", "server:\n  grpc:\n    addr: \":9000\"\n");
  // The "hidden" key is what would give this file away: "." sorts before "c", so config.yaml would
  // override its addr in any case.
  dir.Write(".hidden.yaml", "server:\n  grpc:\n    addr: \":1\"\nhidden: true\n");
  dir.Write("nested.yaml/inner.yaml", "nested: true\n");  // a folder, not entered
  TempDir elsewhere("conf_test");
  // The target lies outside the folder, and the entry counts under the link's own name: link.json
  // supplies both the format and the name in the log.
  fs::create_symlink(elsewhere.Write("target.json", R"({"linked": true})"),
                     dir / "link.json");
  // stat follows the link and fails, so the entry is skipped and the load goes on.
  fs::create_symlink(dir / "gone.yaml", dir / "dangling.yaml");

  LogCapture log;
  absl::StatusOr<std::unique_ptr<Loader>> loader = Loader::Load(dir.path(), log.logger());
  ASSERT_TRUE(loader.ok()) << loader.status();
  EXPECT_EQ((*loader)->tree(), Json::parse(R"({"server": {"grpc": {"addr": ":9000"}},
                                               "linked": true})"));
  EXPECT_EQ((*loader)->Current(), (*loader)->tree());
  // ElementsAre demands exactly these two records in this order, which also shows that the skipped
  // entries were not read and that reading follows name order.
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("config loaded: config.yaml format: yaml"),
                                       HasSubstr("config loaded: link.json format: json")));
}

TEST(LoaderTest, LaterFilesOverrideKeyByKey) {
  TempDir dir("conf_test");
  dir.Write("a.yaml",
            "server:\n  grpc:\n    network: tcp\n    addr: \":1\"\nlist: [1, 2]\nkeep: x\n");
  // Covers each merge rule at once: addr is overridden while its sibling network survives, the
  // array [1, 2] gives way to [3] with no joining of elements, and the text under "keep" is
  // replaced by a mapping.
  dir.Write("b.json", R"({"server": {"grpc": {"addr": ":2"}}, "list": [3], "keep": {"now": 1}})");
  absl::StatusOr<Json> tree = LoadTree(dir.path());
  ASSERT_TRUE(tree.ok()) << tree.status();
  EXPECT_EQ(*tree, Json::parse(R"({"server": {"grpc": {"network": "tcp", "addr": ":2"}},
                                   "list": [3], "keep": {"now": 1}})"));
}

TEST(LoaderTest, SingleFilePathReadsThatFileAlone) {
  TempDir dir("conf_test");
  std::string file = dir.Write("only.json", R"({"a": 1})");
  dir.Write("other.json", R"({"b": 2})");
  absl::StatusOr<Json> tree = LoadTree(file);
  ASSERT_TRUE(tree.ok()) << tree.status();
  EXPECT_EQ(*tree, Json::parse(R"({"a": 1})"));
}

TEST(LoaderTest, Failures) {
  struct Case {
    std::string name;
    std::string text;
    std::string path;      // relative to the folder; empty: the folder itself
    std::string expected;  // the whole message, or its start when `prefix`
    bool prefix;
  };
  // "@" stands for the temporary folder, whose path is not known until a case runs. A name without
  // a dot has an empty format, so that message ends right after "format: ". The path a.yaml/x goes
  // through a regular file, which the system reports as "not a directory" and not as a missing
  // file. The 600 nested arrays exceed the limit of 512 levels.
  const std::vector<Case> cases = {
      {"config.yml", "a: 1\n", "", "unsupported key: config.yml format: yml", false},
      {"config", "a: 1\n", "", "unsupported key: config format: ", false},
      {"app.config.yml", "a: 1\n", "", "unsupported key: app.config.yml format: yml", false},
      {"a.yaml", "a: 1\n", "missing", "stat @/missing: no such file or directory", false},
      {"a.yaml", "a: 1\n", "a.yaml/x", "stat @/a.yaml/x: not a directory", false},
      {"bad.yaml", "a: [1, 2\n", "", "parse config file @/bad.yaml: yaml-cpp: error at line", true},
      {"list.yaml", "- 1\n- 2\n", "", "parse config file @/list.yaml: top level is not a mapping",
       false},
      {"bad.json", R"({"a": )", "", "parse config file @/bad.json: parse error at line 1", true},
      {"list.json", "[1]", "", "parse config file @/list.json: top level is not an object", false},
      {"deep.json", "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}", "",
       "parse config file @/deep.json: nesting too deep", false},
      {"bad.xml", "<a><b></a>", "", "parse config file @/bad.xml: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.path);
    TempDir dir("conf_test");
    dir.Write("fine.yaml", "a: 0\n");  // read before the failing file
    dir.Write(c.name, c.text);
    std::string root = dir.path();
    std::string expected = c.expected;
    if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, root);
    absl::StatusOr<Json> tree = LoadTree(c.path.empty() ? root : root + "/" + c.path);
    ASSERT_FALSE(tree.ok());
    if (c.prefix) {
      EXPECT_THAT(std::string(tree.status().message()), StartsWith(expected));
      // A prefix match alone would accept a message that stops where the reason should begin.
      EXPECT_GT(tree.status().message().size(), expected.size());  // the parser's reason
    } else {
      EXPECT_EQ(tree.status().message(), expected);
    }
  }
}

TEST(LoaderTest, ExpansionPastTheLimitFails) {
  // Each alias of the chain repeats the one before twice: 2^19 values from 20 lines.
  std::string aliases = "a0: &a0 [1, 2]\n";
  // For i = 1 this writes "a1: &a1 [*a0, *a0]", which expands to [[1, 2], [1, 2]]; each further
  // line doubles the one before, so a short file outgrows the budget.
  for (int i = 1; i <= 19; ++i) {
    aliases += absl::StrCat("a", i, ": &a", i, " [*a", i - 1, ", *a", i - 1, "]\n");
  }
  // 300 copies of a 1,000-byte text.
  Json copies = {{"text", std::string(1000, 'x')}, {"copies", Json::array()}};
  // The replacements add up to 300,000 bytes of text against a budget of 262,144 units. JSON input
  // is not charged when decoded, so the budget runs out while placeholders are replaced.
  for (int i = 0; i < 300; ++i) copies["copies"].push_back("${text}");

  TempDir dir("conf_test");
  const std::string yaml = dir.Write("aliases.yaml", aliases);
  // Aliases are charged while one file is decoded, so the message names that file. Placeholders
  // are replaced in the merged tree, where no single file is to blame, hence the different opening
  // below. Both loads name a file, so neither reads the other's input.
  EXPECT_EQ(LoadTree(yaml).status().message(),
            "parse config file " + yaml + ": larger than 262144 values and text bytes once "
            "expanded");
  EXPECT_EQ(LoadTree(dir.Write("copies.json", copies.dump())).status().message(),
            "expand placeholders: larger than 262144 values and text bytes once expanded");
}

// Loads `path` in a child process running as nobody (root reads everything) and returns
// the error message, or "ok".
std::string LoadAsNobody(const std::string& path) {
  // The loader lives and dies in the child; just the text comes back to be compared.
  return common::testing::RunInChild(/*as_nobody=*/true, [&] {
    absl::StatusOr<std::unique_ptr<Loader>> loader =
        Loader::Load(path, common::Logger::Plain([](auto) {}));
    return loader.ok() ? std::string("ok") : std::string(loader.status().message());
  });
}

TEST(LoaderTest, PermissionDeniedReadsLikeTheSystem) {
  TempDir dir("conf_test");
  // Others need execute permission to pass through this folder. Without it the stat of the paths
  // inside would fail first, and the messages would begin with "stat" instead of "open".
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
  std::string file = dir.Write("files/config.yaml", "a: 1\n");
  // stat needs no permission on the file itself, so listing still finds it and the failure comes
  // from opening it.
  fs::permissions(file, fs::perms::none);
  std::string locked = dir / "locked";
  dir.Write("locked/config.yaml", "a: 1\n");
  // Execute without read lets a process pass through the folder but not list it, so the error
  // names the folder and not the file inside. The file has to be written before this.
  fs::permissions(locked, fs::perms::owner_exec | fs::perms::others_exec);

  EXPECT_EQ(LoadAsNobody(file), "open " + file + ": permission denied");
  EXPECT_EQ(LoadAsNobody(dir / "files"), "open " + file + ": permission denied");
  EXPECT_EQ(LoadAsNobody(locked), "open " + locked + ": permission denied");
  fs::permissions(locked, fs::perms::owner_all);  // so that the folder can be removed
}

TEST(LoaderTest, YamlPlainScalarsAreTypedQuotedOnesStayText) {
  // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, so it has to arrive
  // as an unsigned one.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"~", nullptr},       {"null", nullptr},     {"", nullptr},
      {"true", true},       {"True", true},        {"FALSE", false},
      {"yes", "yes"},       {"on", "on"},          {"\"true\"", "true"},
      {"'1'", "1"},         {"!!str 5", "5"},      {"1", 1},
      {"-7", -7},           {"+3", 3},             {"18446744073709551615", 18446744073709551615u},
      {"1.5", 1.5},         {"-.5", -0.5},         {"1e3", 1000.0},
      {"0x1F", "0x1F"},     {"1s", "1s"},          {"0.2s", "0.2s"},
      {":9000", ":9000"},   {"1.2.3", "1.2.3"},    {".inf", ".inf"},
      {"[1, a]", Json::array({1, "a"})},
  };
  std::string text;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Every case gets a key of its own, k0, k1 and so on, so one load covers the table. The empty
    // text yields a key with nothing after the colon, which YAML reads as null.
    absl::StrAppend(&text, "k", i, ": ", cases[i].first, "\n");
  }
  TempDir dir("conf_test");
  absl::StatusOr<Json> tree = LoadTree(dir.Write("config.yaml", text));
  ASSERT_TRUE(tree.ok()) << tree.status();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Json& got = tree->at(absl::StrCat("k", i));
    EXPECT_EQ(got, cases[i].second) << cases[i].first;
    // nlohmann's == compares numbers by value across types, so 1 equals 1.0; comparing the types
    // as well tells an integer from a float.
    EXPECT_EQ(got.type(), cases[i].second.type()) << cases[i].first;
  }
}

TEST(LoaderTest, XmlElementsBecomeKeys) {
  TempDir dir("conf_test");
  absl::StatusOr<Json> tree = LoadTree(dir.Write("config.xml", R"(<?xml version="1.0"?>
<config version="2">
  <server><grpc network="ignored"><addr>:9000</addr><timeout>1s</timeout></grpc></server>
  <peer>a</peer>
  <peer>b</peer>
  <peer>c</peer>
  <empty/>
</config>)"));
  ASSERT_TRUE(tree.ok()) << tree.status();
  // Neither the root's name nor any attribute shows up in the tree. The three peer elements share
  // one array, and the element without content becomes empty text, not null.
  EXPECT_EQ(*tree, Json::parse(R"({"server": {"grpc": {"addr": ":9000", "timeout": "1s"}},
                                   "peer": ["a", "b", "c"], "empty": ""})"));
}

TEST(LoaderTest, PlaceholdersResolveAgainstTheMergedTree) {
  TempDir dir("conf_test");
  dir.Write("a.yaml", R"(
host: h
port: 8080
flag: true
ratio: 0.5
nothing: ~
ref: "${host}"
list: [x, y]
obj: {k: v}
)");
  // Read after a.yaml, yet its placeholders see a.yaml's keys and a.yaml sees its keys.
  dir.Write("b.yaml", R"(
late: from-b
use:
  whole_int: "${port}"
  whole_bool: "${flag}"
  whole_float: "${ratio}"
  whole_obj: "${obj}"
  whole_text: "${host}"
  url: "http://${host}:${port}/x"
  mixed: "x${flag}"
  default: "${missing:fallback}"
  default_colons: "${missing:a:b}"
  default_unused: "${host:other}"
  default_whole: "${missing:8080}"
  empty: "${missing}"
  empty_inside: "[${missing}]"
  null_key: "${nothing:d}"
  nested: "${obj.k}"
  index: "${list.1}"
  one_pass: "${ref}"
  cross_file: "${late}"
  open: "${host"
  in_list: ["${host}", "${port}"]
)");
  absl::StatusOr<Json> tree = LoadTree(dir.path());
  ASSERT_TRUE(tree.ok()) << tree.status();
  // A whole placeholder keeps the type of its key, so "${port}" gives the number 8080, but a
  // default is always text, so "${missing:8080}" gives "8080". The default starts after the first
  // colon, which leaves "a:b" intact. one_pass receives the text of ref as merged, "${host}", and
  // is not expanded again.
  EXPECT_EQ(tree->at("use"), Json::parse(R"({
    "whole_int": 8080, "whole_bool": true, "whole_float": 0.5, "whole_obj": {"k": "v"},
    "whole_text": "h", "url": "http://h:8080/x", "mixed": "xtrue",
    "default": "fallback", "default_colons": "a:b", "default_unused": "h",
    "default_whole": "8080", "empty": "", "empty_inside": "[]", "null_key": "d",
    "nested": "v", "index": "y", "one_pass": "${host}", "cross_file": "from-b",
    "open": "${host", "in_list": ["h", 8080]})"));
  // ref itself is resolved in the result, although one_pass saw its unresolved text: lookups read
  // the merged tree, not the one being built.
  EXPECT_EQ(tree->at("ref"), "h");
}

TEST(LoaderTest, WatchingAFolderSeesRewritesAndKeepsTheLastGoodTree) {
  TempDir dir("conf_test");
  std::string file = dir.Write("config.yaml", "a: 1\n");
  LogCapture log;
  absl::StatusOr<std::unique_ptr<Loader>> loaded = Loader::Load(dir.path(), log.logger());
  ASSERT_TRUE(loaded.ok()) << loaded.status();
  Loader& loader = **loaded;
  ASSERT_TRUE(loader.Watch().ok());
  EXPECT_FALSE(loader.Watch().ok());  // already watching

  dir.Write("config.yaml", "a: 2\n");
  ASSERT_TRUE(Eventually([&] { return loader.Current().value("a", 0) == 2; }));
  // Needs no waiting, because the change is logged before the re-read that produced the new tree.
  EXPECT_TRUE(log.Contains("config changed: config.yaml"));
  EXPECT_EQ(loader.tree().at("a"), 1);  // the start tree never changes

  // A file added after Watch() counts too, since the folder is watched and the whole path is read
  // again.
  dir.Write("more.json", R"({"b": 3})");
  ASSERT_TRUE(Eventually([&] { return loader.Current().value("b", 0) == 3; }));

  dir.Write("config.yaml", "a: [\n");
  // The tree is not meant to change here, so the logged error is the signal that the failing
  // re-read has taken place.
  ASSERT_TRUE(Eventually([&] { return log.Contains("reload config: parse config file"); }));
  EXPECT_EQ(loader.Current(), Json::parse(R"({"a": 2, "b": 3})"));

  loader.Close();
  loader.Close();
  // Closing is final: a closed loader cannot be set watching again.
  EXPECT_FALSE(loader.Watch().ok());
}

TEST(LoaderTest, WatchingAFileSeesItReplacedByRename) {
  TempDir dir("conf_test");
  std::string file = dir.Write("config.yaml", "a: 1\n");
  LogCapture log;
  absl::StatusOr<std::unique_ptr<Loader>> loaded = Loader::Load(file, log.logger());
  ASSERT_TRUE(loaded.ok()) << loaded.status();
  ASSERT_TRUE((*loaded)->Watch().ok());

  // Written ahead of the rename, so that waiting for the rename's effect also gives a wrongly
  // reported change to this file time to reach the log.
  dir.Write("other.yaml", "a: 5\n");  // not the watched file
  std::string tmp = dir.Write(".config.yaml.tmp", "a: 2\n");
  // The rename puts a different file under the watched name. A watch tied to the old file itself
  // would miss this, which is why the loader watches the folder and filters by name.
  fs::rename(tmp, file);
  ASSERT_TRUE(Eventually([&] { return (*loaded)->Current().value("a", 0) == 2; }));
  EXPECT_TRUE(log.Contains("config changed: config.yaml"));
  EXPECT_FALSE(log.Contains("config changed: other.yaml"));
  // The destructor stops the watcher.
}

}  // namespace
}  // namespace orvald::conf
