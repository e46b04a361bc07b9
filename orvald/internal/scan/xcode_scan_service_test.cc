/*
 * Runs the Xcode scan against a temporary home folder and checks both the lists and the exact
 * error lines. The fetchers take no arguments, so the fixture steers them through the HOME
 * variable. One test leaves all the data missing, the other fills three of the five kinds, to show
 * that a failed kind does not disturb those after it.
 */
#include "orvald/internal/scan/xcode_scan_service.h"

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/logger.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> Names(const std::vector<xcode::ReclaimableItem>& items) {
  std::vector<std::string> names;
  for (const xcode::ReclaimableItem& item : items) names.push_back(item.name);
  return names;
}

// An empty home folder of the test's own as HOME, and a logger whose lines the test reads.
class XcodeScanServiceTest : public ::testing::Test {
 protected:
  // Creates the folder itself, still empty; HOME was already pointed at its path when the members
  // were initialized.
  void SetUp() override { tree_.Dir("home"); }

  // The cause that a fetcher reports when the folder `rel`, relative to the home folder, does not
  // exist.
  std::string Missing(const std::string& rel) const {
    return absl::StrCat("open ", home_, "/", rel, ": no such file or directory");
  }

  // The order of these members matters: home_ is computed from tree_, home_env_ needs home_, and
  // the logger given to service_ appends to lines_, which therefore has to be declared before it.
  common::testing::TempTree tree_;
  const std::string home_ = tree_.Path("home");
  const common::testing::ScopedEnv home_env_{"HOME", home_};
  std::vector<std::string> lines_;
  const std::unique_ptr<XcodeScanService> service_ = NewXcodeScanService(
      common::Logger::Plain([this](absl::string_view line) { lines_.emplace_back(line); }));

};

// An error leaves the list empty, so the log is what tells a failed kind from one that has nothing
// to reclaim.
TEST_F(XcodeScanServiceTest, EveryKindMissingLogsFiveErrorsInOrder) {
  const SyncScanResult result = service_->SyncScan();

  EXPECT_THAT(result.device_support, IsEmpty());
  EXPECT_THAT(result.simulators, IsEmpty());
  EXPECT_THAT(result.derived_data, IsEmpty());
  EXPECT_THAT(result.archives, IsEmpty());
  EXPECT_THAT(result.cache, IsEmpty());
  const std::string prefix = "ERROR module=scan/xcode msg=";
  // The text between the label and the cause comes from the fetcher and differs: "read dir",
  // "error reading directory" or, for simulators, nothing.
  EXPECT_THAT(
      lines_,
      ElementsAre(
          prefix + "fetch device supports: read dir: " + Missing("Library/Developer/Xcode"),
          prefix + "fetch simulators: " + Missing("Library/Developer/CoreSimulator/Devices"),
          prefix + "fetch derived data: error reading directory: " +
              Missing("Library/Developer/Xcode/DerivedData"),
          prefix + "fetch archives: error reading directory: " +
              Missing("Library/Developer/Xcode/Archives"),
          prefix + "fetch cache: error reading directory: " +
              Missing("Library/Developer/CoreSimulator/Caches/dyld")));
}

TEST_F(XcodeScanServiceTest, KindsThatArePresentAreFilled) {
  // The item is named after the version folder, "17.2", not after the "Phone DeviceSupport" folder
  // that holds it.
  tree_.File("home/Library/Developer/Xcode/Phone DeviceSupport/17.2/a", 3);
  tree_.File("home/Library/Developer/Xcode/Archives/one/a", 1);
  tree_.File("home/Library/Developer/Xcode/Archives/two/a", 2);
  // Cache items lie two levels below dyld, and the name is the last part alone, so the test also
  // compares the path to see that 21C62 is kept in it.
  tree_.File("home/Library/Developer/CoreSimulator/Caches/dyld/21C62/Sim-17-2/a", 4);

  const SyncScanResult result = service_->SyncScan();

  EXPECT_THAT(Names(result.device_support), ElementsAre("17.2"));
  EXPECT_THAT(result.simulators, IsEmpty());
  EXPECT_THAT(result.derived_data, IsEmpty());
  EXPECT_THAT(Names(result.archives), ElementsAre("one", "two"));
  ASSERT_THAT(Names(result.cache), ElementsAre("Sim-17-2"));
  EXPECT_EQ(result.cache[0].path,
            home_ + "/Library/Developer/CoreSimulator/Caches/dyld/21C62/Sim-17-2");
  EXPECT_EQ(result.cache[0].size_in_bytes, 4);
  // Simulators and derived data fail in between, yet archives and cache, fetched later, are
  // filled. The kinds that succeed log nothing.
  EXPECT_THAT(lines_, ElementsAre("ERROR module=scan/xcode msg=fetch simulators: " +
                                      Missing("Library/Developer/CoreSimulator/Devices"),
                                  "ERROR module=scan/xcode msg=fetch derived data: error reading "
                                  "directory: " +
                                      Missing("Library/Developer/Xcode/DerivedData")));
}

}  // namespace
}  // namespace orvald::scan
