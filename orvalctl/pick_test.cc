/*
 * Checks Pick against a fixed list of items and ParseSelection against a listing of five rows,
 * covering both results and error codes. The items are chosen to collide or to lack a field: two
 * share a name, one has an ID that itself reads like a home path, and one has no path.
 */
#include "orvalctl/pick.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "common/testing/scoped_env.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvalctl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Two simulators of one name, as an update of the development tools leaves them, and two
// folders.
const std::vector<Pickable> kItems = {
    {"1F6C-0001", "/h/Library/Devices/1F6C-0001", "Phone 15 (Sim.17.2)"},
    {"1F6C-0002", "/h/Library/Devices/1F6C-0002", "Phone 15 (Sim.17.2)"},
    {"~/Library/DerivedData/App-abc", "/h/Library/DerivedData/App-abc", "App-abc"},
    {"nvm:v16.20.2", "", "Node.js v16.20.2"},
};

TEST(PickTest, EachTextPicksOneItemOrTheWholePickFails) {
  // Pick expands "~" through the home folder, so HOME is fixed to match the "/h" paths in kItems.
  common::testing::ScopedEnv home("HOME", "/h");
  const struct {
    std::vector<std::string> texts;
    absl::StatusCode code;
    // Compared only when the pick succeeds; failing cases leave it empty.
    std::vector<int> picked;
  } cases[] = {
      {{"1F6C-0002"}, absl::StatusCode::kOk, {1}},
      {{"/h/Library/Devices/1F6C-0001"}, absl::StatusCode::kOk, {0}},
      {{"~/Library/Devices/1F6C-0001/"}, absl::StatusCode::kOk, {0}},
      {{"~/Library/DerivedData/App-abc"}, absl::StatusCode::kOk, {2}},  // its ID
      {{"App-abc", "nvm:v16.20.2", "App-abc"}, absl::StatusCode::kOk, {2, 3}},
      {{"Node.js v16.20.2"}, absl::StatusCode::kOk, {3}},
      // A shared name picks neither, even beside a text that picks one.
      {{"1F6C-0001", "Phone 15 (Sim.17.2)"}, absl::StatusCode::kInvalidArgument, {}},
      {{"Phone 15"}, absl::StatusCode::kNotFound, {}},
      {{"/h/Library/Devices"}, absl::StatusCode::kNotFound, {}},  // a folder above is no item
      {{"v16.20.2"}, absl::StatusCode::kNotFound, {}},
  };
  // The case with a trailing slash shows that paths are normalized before they are compared. The
  // "~/Library/DerivedData/App-abc" case matches at the ID step, before any expansion, and the one
  // that repeats "App-abc" gives {2, 3}, the repeat adding nothing.
  for (const auto& c : cases) {
    const absl::StatusOr<std::vector<int>> picked = Pick(kItems, c.texts, "Xcode item");
    EXPECT_EQ(picked.status().code(), c.code) << c.texts.back() << ": " << picked.status();
    if (picked.ok()) {
      EXPECT_EQ(*picked, c.picked) << c.texts.back();
    }
  }
}

// Pins the whole message, since its candidate lines give the user the IDs to retry with.
TEST(PickTest, ASharedNameListsItsCandidates) {
  const absl::Status s = Pick(kItems, {"Phone 15 (Sim.17.2)"}, "Xcode item").status();
  EXPECT_EQ(s.message(),
            "\"Phone 15 (Sim.17.2)\" fits 2 items; name one by its ID or path:\n"
            "  1F6C-0001  Phone 15 (Sim.17.2)\n"
            "  1F6C-0002  Phone 15 (Sim.17.2)");
  EXPECT_THAT(Pick(kItems, {"nope"}, "Xcode item").status().message(),
              HasSubstr("no Xcode item with the ID, path or name \"nope\""));
}

TEST(PickTest, SelectionsOfRowNumbers) {
  EXPECT_THAT(*ParseSelection("1,3-5", 5), ElementsAre(1, 3, 4, 5));
  // Separators at the ends and in a row yield no parts, leaving 4, 2 and 2, which come back sorted
  // and without the repeat.
  EXPECT_THAT(*ParseSelection(" 4 2,2 ", 5), ElementsAre(2, 4));
  // The first two hold no number at all, while "0", "6" and "3-9" leave the range 1 to 5. "+1" is
  // refused by the leading digit check, and "1-" and "-1" each have an empty end.
  for (const char* bad : {"", " , ", "0", "6", "2-1", "1-", "-1", "a", "1;2", "1.5", "+1", "3-9"}) {
    EXPECT_EQ(ParseSelection(bad, 5).status().code(), absl::StatusCode::kInvalidArgument) << bad;
  }
}

}  // namespace
}  // namespace orvalctl
