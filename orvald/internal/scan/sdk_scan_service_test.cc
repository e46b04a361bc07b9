/*
 * Scans a temporary home folder in which shell scripts stand in for rustup and nvm, and compares
 * the offered items and the log lines. The scripts decide which versions exist, while the files
 * written under the home folder decide their sizes, so a test can make the two disagree. Items are
 * rendered to one string each before they are compared.
 */
#include "orvald/internal/scan/sdk_scan_service.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/sdkvm/testing/tool_test.h"
#include "orvald/internal/sdkvm/rustup.h"

namespace orvald::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// rustup with two toolchains, the first the default.
constexpr char kRustupScript[] = R"sh(#!/bin/sh
case "$*" in
  --version) echo "rustup 1.27.1 (test)" ;;
  "toolchain list") printf 'stable-x86_64 (default)\nnightly-x86_64\n' ;;
  show) echo "rustup home:  @HOME@/.rustup" ;;
  *) exit 2 ;;
esac
)sh";

// nvm with v20 in use, two other versions and the system Node.js.
constexpr char kNvmScript[] = R"sh(nvm() {
  case "$*" in
    "") return 0 ;;
    "list --no-colors --no-alias")
      printf -- '->     v20.5.0 *\n       v18.17.0 *\n       v16.20.2\n         system\n' ;;
    *) return 2 ;;
  esac
}
)sh";

// Adds the scan and its rendering to ToolTest, which supplies the temporary tree, the home folder
// and the logger whose output lands in lines_.
class SDKScanTest : public sdkvm::testing::ToolTest {
 protected:
  // The rustup home is remembered between calls in this process. Without a reset before and after,
  // a test could look in the folder of an earlier one.
  SDKScanTest() { sdkvm::internal::ResetRustupHomeForTest(); }
  ~SDKScanTest() override { sdkvm::internal::ResetRustupHomeForTest(); }

  // Renders an item whole, so that one comparison checks every field.
  static std::string Show(const SDKReclaimableItem& item) {
    // An absent optional is rendered as "no manager" or "no path", so an item that wrongly fills
    // both, or neither, fails the comparison too.
    return absl::StrCat(
        item.name, " | ", item.reclaim_type, " | ",
        item.vm_integration ? absl::StrCat(item.vm_integration->sdk_vm_type, " ",
                                           item.vm_integration->sdk_vm_identifier)
                            : "no manager",
        " | ", item.remove_directory ? item.remove_directory->path : "no path", " | ",
        item.reclaimable_bytes, " | ", item.category);
  }

  std::vector<std::string> Scan() {
    std::vector<std::string> shown;
    for (const SDKReclaimableItem& item :
         NewSDKVersionManagerScanService(logger())->Scan()) {
      shown.push_back(Show(item));
    }
    return shown;
  }
};

// A missing manager is normal on a user's machine: it gives one debug line and no items, and the
// scan goes on to the next manager.
TEST_F(SDKScanTest, WithoutRustupAndNvmThereIsNothingToOffer) {
  EXPECT_THAT(Scan(), IsEmpty());
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0],
            "DEBUG scan_sdk_version_manager=rustup command not found: exec: \"rustup\": "
            "executable file not found in $PATH, combined output: ");
  EXPECT_THAT(lines_[1],
              ::testing::StartsWith("DEBUG scan_sdk_version_manager=nvm command not found: "));
}

TEST_F(SDKScanTest, RustToolchainsComeFirstThenNodeJSVersions) {
  // The script is a constant, so the home folder it prints for "show" is filled in here; the
  // toolchain folders below are created under that same path.
  Program("rustup", absl::StrReplaceAll(kRustupScript, {{"@HOME@", Home()}}));
  tree_.File("home/.rustup/toolchains/stable-x86_64/bin/rustc", 40);
  tree_.File("home/.rustup/toolchains/stable-x86_64/lib/librustc_driver.so", 400);
  tree_.File("home/.rustup/toolchains/nightly-x86_64/bin/rustc", 41);
  tree_.Text("home/.nvm/nvm.sh", kNvmScript);
  tree_.File("home/.nvm/versions/node/v20.5.0/bin/node", 20);
  tree_.File("home/.nvm/versions/node/v18.17.0/bin/node", 18);
  tree_.File("home/.nvm/versions/node/v16.20.2/bin/node", 16);

  // The sizes add up the files of a version: 40 + 400 = 440 for stable. The default Rust toolchain
  // is offered, but v20.5.0, which nvm marks as in use, and the system Node.js are not.
  EXPECT_THAT(Scan(), ElementsAre("Rust Toolchain stable-x86_64 | vm-integration | rustup "
                                  "stable-x86_64 | no path | 440 | Rust",
                                  "Rust Toolchain nightly-x86_64 | vm-integration | rustup "
                                  "nightly-x86_64 | no path | 41 | Rust",
                                  "Node.js v18.17.0 | vm-integration | nvm v18.17.0 | no path | "
                                  "18 | Node.js",
                                  "Node.js v16.20.2 | vm-integration | nvm v16.20.2 | no path | "
                                  "16 | Node.js"));
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(SDKScanTest, WarningsCarryTheServicesMessageKey) {
  tree_.Text("home/.nvm/nvm.sh", kNvmScript);
  // nvm lists v16.20.2 too, but it has no folder to measure, so it is warned about and not
  // offered. v20.5.0 has none either and draws no warning, as the version in use is left out.
  tree_.File("home/.nvm/versions/node/v18.17.0/bin/node", 18);

  EXPECT_THAT(Scan(), ElementsAre("Node.js v18.17.0 | vm-integration | nvm v18.17.0 | no path | "
                                  "18 | Node.js"));
  ASSERT_EQ(lines_.size(), 2u);  // rustup's debug line, then the missing v16 folder
  EXPECT_EQ(lines_[1],
            absl::StrCat("WARN scan_sdk_version_manager=get nvm nodejs \"v16.20.2\" used space: "
                         "get nvm nodejs \"v16.20.2\" used space: errors: [lstat ",
                         Home(), "/.nvm/versions/node/v16.20.2: no such file or directory]"));
}

}  // namespace
}  // namespace orvald::scan
