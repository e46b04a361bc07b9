/*
 * Runs the real fetchers against folder trees built under a temporary HOME and compares their
 * complete results, including order, sizes and error texts. The fixture sets HOME before each test
 * body, so the fetchers need no other hook to find the tree. Device descriptions are generated as
 * XML or binary property lists, whole or with parts missing. The last test repeats all five kinds
 * with locked folders, in a child process that hands its findings back as text.
 */
#include "orvald/internal/xcode/xcode.h"

#include <plist/plist.h>
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/testing/child.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::xcode {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using Fetcher = absl::StatusOr<std::vector<ReclaimableItem>> (*)();

// Spelled out again rather than shared with the fetchers, so a changed path there shows up as a
// failure here.
constexpr char kDevices[] = "Library/Developer/CoreSimulator/Devices";

// "name|path|size" per item, or the one line "error: <message>": whole results compare in
// one assertion and survive the trip out of a child process.
std::vector<std::string> Describe(const absl::StatusOr<std::vector<ReclaimableItem>>& result) {
  // Only the message is kept, so these tests do not pin the status code.
  if (!result.ok()) return {absl::StrCat("error: ", result.status().message())};
  std::vector<std::string> lines;
  for (const ReclaimableItem& item : *result) {
    lines.push_back(absl::StrCat(item.name, "|", item.path, "|", item.size_in_bytes));
  }
  return lines;
}

// The two entries are pasted in as they come: an empty string leaves a key out, and an entry of
// another type can be passed to provoke an error. The fixed keys around them make sure values are
// found by key, not by position.
std::string DeviceXml(const std::string& name_entry, const std::string& runtime_entry) {
  return absl::StrCat(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n",
      "\t<key>UDID</key>\n\t<string>0000-1111</string>\n", name_entry, runtime_entry,
      "\t<key>state</key>\n\t<integer>1</integer>\n</dict>\n</plist>\n");
}

// The value is not escaped, so it must not contain "&" or "<".
std::string XmlText(const std::string& key, const std::string& value) {
  return absl::StrCat("\t<key>", key, "</key>\n\t<string>", value, "</string>\n");
}

// A binary property list holding `root`, which it frees.
std::string Binary(plist_t root) {
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &data, &length);
  // Built from pointer and length because binary data may hold NUL bytes, and copied before the
  // buffer is freed.
  std::string out(data, length);
  plist_to_bin_free(data);
  plist_free(root);
  return out;
}

std::string BinaryDevice(const char* name, const char* runtime) {
  plist_t dict = plist_new_dict();
  // The dictionary takes over each new node, so freeing it in Binary frees them all.
  plist_dict_set_item(dict, "name", plist_new_string(name));
  plist_dict_set_item(dict, "runtime", plist_new_string(runtime));
  plist_dict_set_item(dict, "isAvailable", plist_new_bool(1));
  return Binary(dict);
}

// Each test gets an empty home folder of its own as HOME; the old value comes back after.
class XcodeTest : public ::testing::Test {
 protected:

  // The absolute path of `rel` in the home folder, as the fetchers spell it.
  std::string At(const std::string& rel) const { return absl::StrCat(home_, "/", rel); }

  // One line in the form Describe gives, with the path made absolute.
  std::string Item(const std::string& name, const std::string& rel, int64_t size) const {
    return absl::StrCat(name, "|", At(rel), "|", size);
  }

  // The order of these members matters: home_ is computed from tree_ and home_env_ from home_.
  // They are destroyed in reverse, so HOME is restored while the tree object still exists.
  common::testing::TempTree tree_;
  const std::string home_ = tree_.Path("home");
  const common::testing::ScopedEnv home_env_{"HOME", home_};
};

TEST_F(XcodeTest, EveryKindFailsWithoutTheDeveloperFolder) {
  tree_.Dir("home");
  // The prefixes differ on purpose. Device support says "read dir", the simulators pass the
  // listing error on bare, and the three measured kinds say "error reading directory".
  const struct {
    const char* kind;
    Fetcher fetch;
    std::string want;
  } cases[] = {
      {"device support", FetchDeviceSupports,
       "read dir: open " + At("Library/Developer/Xcode") + ": no such file or directory"},
      {"simulators", FetchSimulators, "open " + At(kDevices) + ": no such file or directory"},
      {"derived data", FetchDerivedData,
       "error reading directory: open " + At("Library/Developer/Xcode/DerivedData") +
           ": no such file or directory"},
      {"archives", FetchArchives,
       "error reading directory: open " + At("Library/Developer/Xcode/Archives") +
           ": no such file or directory"},
      {"cache", FetchCache,
       "error reading directory: open " + At("Library/Developer/CoreSimulator/Caches/dyld") +
           ": no such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Describe(c.fetch()), ElementsAre("error: " + c.want)) << c.kind;
  }
}

TEST_F(XcodeTest, DeviceSupportListsSubFoldersOfEveryEntryNamedLikeIt) {
  // Created first but expected last, since entries come back in byte order: "Phone" before
  // "Watch".
  tree_.File("home/Library/Developer/Xcode/Watch DeviceSupport/10.0 (21R355)/symbols", 7);
  tree_.File("home/Library/Developer/Xcode/Phone DeviceSupport/17.2 (21C62)/a", 100);
  tree_.File("home/Library/Developer/Xcode/Phone DeviceSupport/17.2 (21C62)/b/c", 11);
  tree_.File("home/Library/Developer/Xcode/Phone DeviceSupport/16.4/a", 30);
  tree_.Dir("home/Library/Developer/Xcode/Phone DeviceSupport/empty");
  // Neither a plain file nor a link beside the versions is a version.
  tree_.File("home/Library/Developer/Xcode/Phone DeviceSupport/notes.txt", 3);
  // If the link were followed, the contents of 16.4 would be offered a second time as "latest".
  tree_.Symlink("home/Library/Developer/Xcode/Phone DeviceSupport/latest",
                "home/Library/Developer/Xcode/Phone DeviceSupport/16.4");
  // Taken by its name, fails to list, adds nothing.
  tree_.File("home/Library/Developer/Xcode/TV DeviceSupport", 5);
  // Sits in the listed folder, but its name lacks "DeviceSupport", so it is passed over.
  tree_.File("home/Library/Developer/Xcode/DerivedData/App-abc/x", 9);

  // 17.2 counts files at every depth, 100 + 11 = 111, and the empty folder is still an item, of
  // size 0.
  EXPECT_THAT(
      Describe(FetchDeviceSupports()),
      ElementsAre(
          Item("16.4", "Library/Developer/Xcode/Phone DeviceSupport/16.4", 30),
          Item("17.2 (21C62)", "Library/Developer/Xcode/Phone DeviceSupport/17.2 (21C62)", 111),
          Item("empty", "Library/Developer/Xcode/Phone DeviceSupport/empty", 0),
          Item("10.0 (21R355)", "Library/Developer/Xcode/Watch DeviceSupport/10.0 (21R355)", 7)));
}

TEST_F(XcodeTest, SimulatorsWithoutAUsableDescriptionAreSkipped) {
  const std::string devices = kDevices;
  const std::string xml =
      DeviceXml(XmlText("name", "Phone"), XmlText("runtime", "com.example.runtime.Sim-17-2"));
  // Having no dot, this runtime is used whole and becomes "Sim.1".
  const std::string bin = BinaryDevice("Tablet", "Sim-1");
  tree_.Text("home/" + devices + "/AAAA/device.plist", xml);
  tree_.File("home/" + devices + "/AAAA/data/disk.img", 1000);
  tree_.File("home/" + devices + "/BBBB/data/disk.img", 10);  // no device.plist
  // Readable and well formed, but without a runtime, so fetchSimulatorName fails and the device is
  // dropped.
  tree_.Text("home/" + devices + "/CCCC/device.plist", DeviceXml(XmlText("name", "Old"), ""));
  tree_.Text("home/" + devices + "/DDDD/device.plist", bin);
  tree_.Text("home/" + devices + "/device_set.plist", xml);  // a file, not a device

  // The expected sizes include device.plist itself, hence the length of its text: AAAA is that
  // plus the 1000-byte image, DDDD the description alone.
  EXPECT_THAT(
      Describe(FetchSimulators()),
      ElementsAre(
          Item("Phone (Sim.17.2)", devices + "/AAAA", static_cast<int64_t>(xml.size()) + 1000),
          Item("Tablet (Sim.1)", devices + "/DDDD", static_cast<int64_t>(bin.size()))));
}

TEST_F(XcodeTest, SimulatorNameNeedsTextNameAndRuntime) {
  const struct {
    const char* what;
    std::optional<std::string> plist;  // none: no device.plist at all
    std::string want;                  // the name, or the start of the error text
  } cases[] = {
      {"xml", DeviceXml(XmlText("name", "Phone"), XmlText("runtime", "com.example.Sim-17-2")),
       "Phone (Sim.17.2)"},
      {"binary", BinaryDevice("Tablet", "com.example.runtime.Sim-9-0"), "Tablet (Sim.9.0)"},
      {"no file", std::nullopt,
       "read file content: open " + tree_.Path("no file/device.plist") +
           ": no such file or directory"},
      {"not a plist", std::string("name=Phone\n"), "unmarshal plist: "},
      {"empty", std::string(), "unmarshal plist: "},
      {"array root", Binary(plist_new_array()), "unmarshal plist: "},
      {"no name", DeviceXml("", XmlText("runtime", "Sim-1")), "unmarshal plist: "},
      {"no runtime", DeviceXml(XmlText("name", "Phone"), ""), "unmarshal plist: "},
      {"runtime not text",
       DeviceXml(XmlText("name", "Phone"), "\t<key>runtime</key>\n\t<integer>17</integer>\n"),
       "unmarshal plist: "},
  };
  // Each case works in a folder named after it. The folder exists even for "no file", so there the
  // error comes from the missing device.plist and not from a missing device.
  for (const auto& c : cases) {
    tree_.Dir(c.what);
    if (c.plist) tree_.Text(absl::StrCat(c.what, "/device.plist"), *c.plist);
    absl::StatusOr<std::string> name = fetchSimulatorName(tree_.Path(c.what));
    // Name or error message, whichever came back, goes through one check. Most error cases give
    // only the prefix, leaving the exact cause open.
    EXPECT_THAT(name.ok() ? *name : std::string(name.status().message()), StartsWith(c.want))
        << c.what;
    // A colon in `want` marks an expected error, so an expected name must not contain one. This
    // also catches an error text that happened to match a name.
    EXPECT_EQ(name.ok(), c.want.find(':') == std::string::npos) << c.what;
  }
}

TEST(ConvertRuntimeStringTest, KeepsTheLastDottedPieceWithDashesAsDots) {
  // Beyond the usual identifiers, the table pins the edges: each dash is replaced on its own, so
  // "Sim--2" gives two dots; a final dot leaves an empty piece; empty input stays empty.
  const struct {
    const char* runtime;
    const char* want;
  } cases[] = {
      {"com.example.CoreSimulator.SimRuntime.Sim-17-2", "Sim.17.2"},
      {"Sim-1", "Sim.1"},
      {"Sim", "Sim"},
      {"a.b.Sim-1-2-3-4", "Sim.1.2.3.4"},
      {"x.Sim--2", "Sim..2"},
      {"Sim-1.", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(convertRuntimeString(c.runtime), c.want) << c.runtime;
}

TEST_F(XcodeTest, DerivedDataAndArchivesListTheirFolders) {
  // Beta is created before Alpha, so the expected order can come only from sorting by name.
  tree_.File("home/Library/Developer/Xcode/DerivedData/Beta-xyz/Build/a", 40);
  tree_.File("home/Library/Developer/Xcode/DerivedData/Alpha-abc/Index/b", 2);
  tree_.File("home/Library/Developer/Xcode/DerivedData/info.plist", 8);
  // The item is the dated folder directly under Archives; the .xcarchive inside it only adds to
  // its size.
  tree_.File("home/Library/Developer/Xcode/Archives/2024-01-02/App.xcarchive/x", 64);
  tree_.File("home/Library/Developer/Xcode/Archives/.DS_Store", 6);  // a plain file: no item

  EXPECT_THAT(Describe(FetchDerivedData()),
              ElementsAre(Item("Alpha-abc", "Library/Developer/Xcode/DerivedData/Alpha-abc", 2),
                          Item("Beta-xyz", "Library/Developer/Xcode/DerivedData/Beta-xyz", 40)));
  EXPECT_THAT(Describe(FetchArchives()),
              ElementsAre(Item("2024-01-02", "Library/Developer/Xcode/Archives/2024-01-02", 64)));
}

// The counterpart of the missing-folder test: a folder that exists but is empty is a success with
// no items. Device support is covered as well, because the Xcode folder is there and holds only
// DerivedData and Archives, whose names do not match.
TEST_F(XcodeTest, EmptyFoldersGiveEmptyLists) {
  tree_.Dir("home/Library/Developer/Xcode/DerivedData");
  tree_.Dir("home/Library/Developer/Xcode/Archives");
  tree_.Dir("home/Library/Developer/CoreSimulator/Caches/dyld");
  tree_.Dir("home/" + std::string(kDevices));
  for (Fetcher fetch :
       {FetchDeviceSupports, FetchSimulators, FetchDerivedData, FetchArchives, FetchCache}) {
    // Describe turns an error into one line, so an empty result also proves that the fetch
    // succeeded.
    EXPECT_THAT(Describe(fetch()), IsEmpty());
  }
}

TEST_F(XcodeTest, CachesAreTheFoldersTwoLevelsDown) {
  const std::string dyld = "Library/Developer/CoreSimulator/Caches/dyld";
  tree_.File("home/" + dyld + "/21C62/com.example.Sim-17-2/dyld_cache", 50);
  tree_.File("home/" + dyld + "/21C62/other/a", 5);
  tree_.File("home/" + dyld + "/21C62/stray", 1);  // a plain file: no item
  tree_.File("home/" + dyld + "/20E247/x/a", 1);
  tree_.File("home/" + dyld + "/readme", 4);  // a plain file at the first level: skipped

  // The order holds at both levels: 20E247 before 21C62, then "com.example.Sim-17-2" before
  // "other". The names are those of the inner folders; the group appears only in the path.
  EXPECT_THAT(Describe(FetchCache()),
              ElementsAre(Item("x", dyld + "/20E247/x", 1),
                          Item("com.example.Sim-17-2", dyld + "/21C62/com.example.Sim-17-2", 50),
                          Item("other", dyld + "/21C62/other", 5)));
}

// Tests run as root, which reads everything: the fetches run as nobody in a child.
TEST_F(XcodeTest, UnreadableFoldersFailSomeKindsAndAreSkippedInOthers) {
  const std::string xcode = "Library/Developer/Xcode";
  const std::string devices = kDevices;
  const std::string dyld = "Library/Developer/CoreSimulator/Caches/dyld";
  // Both devices get the same description, so the lock on BBBB is what tells them apart.
  const std::string plist = BinaryDevice("Phone", "Sim-1");
  tree_.File("home/" + xcode + "/DerivedData/A/a", 1);
  tree_.File("home/" + xcode + "/DerivedData/B/b", 2);
  // A and C stay readable around the locked B, which shows that a single bad item costs derived
  // data its good ones too.
  tree_.File("home/" + xcode + "/DerivedData/C/c", 3);
  tree_.File("home/" + xcode + "/Archives/Z/z", 3);
  tree_.File("home/" + xcode + "/Phone DeviceSupport/1.0/a", 4);
  tree_.File("home/" + xcode + "/Phone DeviceSupport/2.0/a", 5);
  tree_.File("home/" + xcode + "/Watch DeviceSupport/1.0/a", 6);
  tree_.File("home/" + devices + "/AAAA/data", 7);
  tree_.Text("home/" + devices + "/AAAA/device.plist", plist);
  tree_.File("home/" + devices + "/BBBB/data", 8);
  tree_.Text("home/" + devices + "/BBBB/device.plist", plist);
  tree_.File("home/" + dyld + "/1/ok/a", 1);
  tree_.File("home/" + dyld + "/2/locked/a", 1);
  // Locks are set once the whole tree stands. They strike at different steps: a locked item fails
  // when it is measured, a locked parent already when it is listed.
  tree_.Chmod("home/" + xcode + "/DerivedData/B", 0);
  tree_.Chmod("home/" + xcode + "/Phone DeviceSupport/1.0", 0);
  // The support folder itself cannot be listed here, while for the phone above only one version
  // cannot be measured. Both are skipped, by different branches of FetchDeviceSupports.
  tree_.Chmod("home/" + xcode + "/Watch DeviceSupport", 0);
  tree_.Chmod("home/" + devices + "/BBBB", 0);
  // The failure comes after "1/ok" was measured, and the whole kind still ends in an error.
  tree_.Chmod("home/" + dyld + "/2", 0);

  // The child only gathers text and the parent asserts on it, because a failed expectation inside
  // the child would not be recorded in this process.
  const std::string out = common::testing::RunInChild(true, [&] {
    std::vector<std::string> lines;
    for (Fetcher fetch :
         {FetchDeviceSupports, FetchSimulators, FetchDerivedData, FetchArchives, FetchCache}) {
      for (const std::string& line : Describe(fetch())) lines.push_back(line);
      // Closes each kind, so a kind with no lines still shows and items cannot be credited to the
      // wrong fetcher.
      lines.push_back("--");
    }
    return absl::StrJoin(lines, "\n");
  });

  const std::vector<std::string> want = {
      // device support: the unreadable version and support folder are left out
      Item("2.0", xcode + "/Phone DeviceSupport/2.0", 5),
      "--",
      // simulators: the unmeasurable device is left out
      Item("Phone (Sim.1)", devices + "/AAAA", 7 + static_cast<int64_t>(plist.size())),
      "--",
      "error: error getting directory size: errors: [" + At(xcode + "/DerivedData/B") +
          ": permission denied]",
      "--",
      Item("Z", xcode + "/Archives/Z", 3),
      "--",
      "error: error reading directory: open " + At(dyld + "/2") + ": permission denied",
      "--",
  };
  // One comparison covers all five kinds, their order and the separator after the last.
  EXPECT_EQ(out, absl::StrJoin(want, "\n"));
}

}  // namespace
}  // namespace orvald::xcode
