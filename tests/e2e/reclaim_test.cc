// Reclaiming over gRPC against the real daemon: Xcode data, SDK versions and project
// dependency folders are listed by the Scan service and deleted by the Clean service, with a
// temporary HOME and stand-in xcrun and rustup programs on a temporary PATH.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "grpcpp/grpcpp.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "tests/e2e/daemon.h"
#include "tests/e2e/sdk_fixtures.h"

namespace e2e {
namespace {

using common::testing::TempTree;
using ::testing::ElementsAre;
namespace fs = std::filesystem;
namespace v1 = orvald::v1;
using SDKItem = v1::SDKVersionManagersReclaimableItem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An executable /bin/sh script.
void Script(TempTree& tree, const std::string& rel, const std::string& body) {
  // The interpreter line is added here, so a body passed in holds only shell commands.
  tree.Text(rel, "#!/bin/sh\n" + body);
  ASSERT_EQ(chmod(tree.Path(rel).c_str(), 0755), 0);
}

// A home folder and a bin folder for one daemon, which runs with HOME and PATH set to them.
class ReclaimTest : public ::testing::Test {
 protected:
  ReclaimTest() : home_("orvald_reclaim_home"), bin_("orvald_reclaim_bin") {}

  void StartDaemon() {
    std::string home = home_.Path("");
    // Drops the final slash, since HOME is normally written without one.
    home.pop_back();
    daemon_ = std::make_unique<Daemon>(Config("127.0.0.1:0"), std::vector<std::string>{},
                                       std::vector<std::string>{"HOME=" + home,
                                                                "PATH=" + bin_.Path("") + ":/usr/bin:/bin"});
    ASSERT_NE(daemon_->Address(), "") << daemon_->process().Stderr();
    scan_ = v1::Scan::NewStub(daemon_->Channel());
    clean_ = v1::Clean::NewStub(daemon_->Channel());
  }

  // Members are destroyed in reverse order: the stubs first, then the daemon, and last the folders
  // it was pointed at. Keep the trees declared before the daemon.
  TempTree home_;
  TempTree bin_;
  std::unique_ptr<Daemon> daemon_;
  std::unique_ptr<v1::Scan::Stub> scan_;
  std::unique_ptr<v1::Clean::Stub> clean_;
};

constexpr char kDevice[] = "1F6C1A42-5B9E-4C1D-9E1A-000000000001";
constexpr char kDevices[] = "Library/Developer/CoreSimulator/Devices/";

TEST_F(ReclaimTest, ScanXcodeThenCleanASimulator) {
  const std::string device = std::string(kDevices) + kDevice;
  // The display name checked below is built from both keys: "Phone 15", and the last part of the
  // runtime, "Sim-17-2", with its dashes turned into dots.
  home_.Text(device + "/device.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
             "<key>name</key><string>Phone 15</string>"
             "<key>runtime</key><string>com.example.CoreSimulator.SimRuntime.Sim-17-2</string>"
             "</dict></plist>\n");
  home_.File(device + "/data/disk.img", 1000);
  home_.File("Library/Developer/Xcode/DerivedData/App-abc/Build/x.o", 300);
  home_.File("Library/Developer/Xcode/Archives/2026-12-01/App.xcarchive/Info.plist", 40);
  home_.File("Library/Developer/Xcode/iOS DeviceSupport/17.2 (21C62)/Symbols/lib", 50);
  home_.File("Library/Developer/CoreSimulator/Caches/dyld/23A/com.example.sim/cache", 60);
  // Writes one argument a line to a file beside the script and deletes nothing. If the simulator's
  // folder is gone afterwards, the daemon removed it.
  Script(bin_, "xcrun", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/xcrun.args\"\n");
  StartDaemon();

  v1::ScanXcodeResponse found;
  auto ctx = CallContext();
  ASSERT_TRUE(scan_->ScanXcode(ctx.get(), {}, &found).ok());
  // The size is asserted, not just expected, because reading element 0 of an empty list is
  // invalid.
  ASSERT_EQ(found.simulators_size(), 1);
  const v1::ReclaimableItem& simulator = found.simulators(0);
  EXPECT_EQ(simulator.name(), "Phone 15 (Sim.17.2)");
  EXPECT_EQ(simulator.path(), home_.Path(device));
  // Measured while the folder still exists, since the clean below removes it. The simulator's
  // total covers its whole folder: the 1000 bytes of disk.img plus this plist.
  const int64_t plist_size = static_cast<int64_t>(fs::file_size(home_.Path(device + "/device.plist")));
  EXPECT_EQ(simulator.reclaimable_bytes(), 1000 + plist_size);
  ASSERT_EQ(found.derived_data_size(), 1);
  EXPECT_EQ(found.derived_data(0).name(), "App-abc");
  EXPECT_EQ(found.derived_data(0).reclaimable_bytes(), 300);
  ASSERT_EQ(found.archives_size(), 1);
  EXPECT_EQ(found.archives(0).reclaimable_bytes(), 40);
  ASSERT_EQ(found.device_supports_size(), 1);
  EXPECT_EQ(found.device_supports(0).name(), "17.2 (21C62)");
  EXPECT_EQ(found.device_supports(0).path(),
            home_.Path("Library/Developer/Xcode/iOS DeviceSupport/17.2 (21C62)"));
  ASSERT_EQ(found.xcode_caches_size(), 1);
  // The item is the folder two levels below dyld; the 23A level above it is not part of the name.
  EXPECT_EQ(found.xcode_caches(0).name(), "com.example.sim");
  EXPECT_EQ(found.xcode_caches(0).reclaimable_bytes(), 60);

  v1::CleanXcodeRequest request;
  *request.add_items_to_clean() = simulator;
  v1::CleanXcodeResponse cleaned;
  // A gRPC client context serves one call only, so each call gets a new one.
  ctx = CallContext();
  ASSERT_TRUE(clean_->CleanXcode(ctx.get(), request, &cleaned).ok());
  ASSERT_EQ(cleaned.reports_size(), 1);
  EXPECT_TRUE(cleaned.reports(0).cleaned());
  EXPECT_EQ(cleaned.reports(0).item().path(), simulator.path());
  EXPECT_EQ(cleaned.reports(0).item().name(), simulator.name());
  EXPECT_FALSE(fs::exists(home_.Path(device)));
  // The scan listed this folder too, but it was not in the request, so it must survive.
  EXPECT_TRUE(fs::exists(home_.Path("Library/Developer/Xcode/DerivedData/App-abc")));
  // The last argument is the name of the device's folder, not the display name. ReadAll gives an
  // empty string for a missing file, so this also fails if xcrun never ran.
  EXPECT_EQ(ReadAll(bin_.Path("xcrun.args")), std::string("simctl\ndelete\n") + kDevice + "\n");
}

// simctl reads these names as something else than a device ("delete all" removes every
// simulator): such folders are deleted as folders and xcrun never runs.
TEST_F(ReclaimTest, CleanXcodeRunsXcrunOnlyForADeviceIdentifier) {
  Script(bin_, "xcrun", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/xcrun.args\"\n");
  StartDaemon();
  v1::CleanXcodeRequest request;
  for (const char* name : {"all", "unavailable", "booted", "-h"}) {
    home_.File(std::string(kDevices) + name + "/data", 10);
    // Only the path is set, so the daemon has nothing but the folder's name to tell a device by.
    request.add_items_to_clean()->set_path(home_.Path(std::string(kDevices) + name));
  }
  v1::CleanXcodeResponse cleaned;
  auto ctx = CallContext();
  ASSERT_TRUE(clean_->CleanXcode(ctx.get(), request, &cleaned).ok());
  ASSERT_EQ(cleaned.reports_size(), 4);
  for (const v1::ReclaimableItemCleanReport& report : cleaned.reports()) {
    EXPECT_TRUE(report.cleaned()) << report.item().path();
    EXPECT_FALSE(fs::exists(report.item().path()));
  }
  EXPECT_FALSE(fs::exists(bin_.Path("xcrun.args"))) << ReadAll(bin_.Path("xcrun.args"));
  EXPECT_THAT(daemon_->process().Stdout(),
              ::testing::HasSubstr("not removing simulator: \"all\" is not a device identifier"));
}

TEST_F(ReclaimTest, ScanSdkVersionsThenCleanThem) {
  Script(bin_, "rustup", kRustup);
  home_.File(".rustup/toolchains/stable-x86_64-unknown-linux-gnu/lib/a", 100);
  home_.File(".rustup/toolchains/nightly-x86_64-unknown-linux-gnu/lib/a", 200);
  home_.Text(".nvm/nvm.sh", kNvm);
  home_.File(".nvm/versions/node/v20.10.0/bin/node", 300);
  home_.File(".nvm/versions/node/v18.19.0/bin/node", 400);
  home_.File(".nvm/versions/node/v16.20.2/bin/node", 500);
  home_.File("old-sdk/bin/tool", 10);
  StartDaemon();

  v1::ScanSDKVersionManagersReclaimableItemsResponse found;
  auto ctx = CallContext();
  // Allows 30 seconds for this call, during which the daemon has to question both rustup and nvm.
  ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(scan_->ScanSDKVersionManagersReclaimableItems(ctx.get(), {}, &found).ok());
  std::vector<std::string> names;
  // Name and size are joined into one string, so a single ordered match checks both.
  for (const SDKItem& item : found.sdk_version_managers_reclaimable_items()) {
    names.push_back(item.name() + " " + std::to_string(item.reclaimable_bytes()));
  }
  // Node.js v20.10.0 is on disk with 300 bytes but is left out, as nvm marks it as in use. The
  // default Rust toolchain is listed all the same.
  EXPECT_THAT(names, ElementsAre("Rust Toolchain stable-x86_64-unknown-linux-gnu 100",
                                 "Rust Toolchain nightly-x86_64-unknown-linux-gnu 200",
                                 "Node.js v18.19.0 400", "Node.js v16.20.2 500"));
  // The match above does not stop the test on failure, so the size is asserted before items 1 and
  // 3 are read.
  ASSERT_EQ(found.sdk_version_managers_reclaimable_items_size(), 4);
  const SDKItem& nightly = found.sdk_version_managers_reclaimable_items(1);
  EXPECT_EQ(nightly.category(), "Rust");
  EXPECT_EQ(nightly.reclaim_type(), SDKItem::RECLAIM_TYPE_VM_INTEGRATION);
  EXPECT_EQ(nightly.reclaim_with_sdk_vm_integration().sdk_vm_integration(),
            SDKItem::SDK_VM_INTEGRATION_RUSTUP);
  // The identifier is the bare toolchain name that rustup takes, without the "Rust Toolchain"
  // prefix of the display name.
  EXPECT_EQ(nightly.reclaim_with_sdk_vm_integration().sdk_identifier(),
            "nightly-x86_64-unknown-linux-gnu");
  EXPECT_FALSE(nightly.has_reclaim_with_removing_directly());
  const SDKItem& node16 = found.sdk_version_managers_reclaimable_items(3);
  EXPECT_EQ(node16.category(), "Node.js");
  EXPECT_EQ(node16.reclaim_with_sdk_vm_integration().sdk_vm_integration(),
            SDKItem::SDK_VM_INTEGRATION_NVM);
  EXPECT_EQ(node16.reclaim_with_sdk_vm_integration().sdk_identifier(), "v16.20.2");

  v1::CleanSDKRequest request;
  *request.add_items_to_clean() = nightly;
  // Has a name but no reclaim type. It sits second of four to show that an item that cannot be
  // cleaned gets its own failed report while the call succeeds and later items are still handled.
  SDKItem unknown;
  unknown.set_name("mystery");
  *request.add_items_to_clean() = unknown;
  *request.add_items_to_clean() = node16;
  // Needs no version manager: the daemon deletes the given path itself.
  SDKItem direct;
  direct.set_name("old sdk");
  direct.set_reclaim_type(SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY);
  direct.mutable_reclaim_with_removing_directly()->set_path_to_remove(home_.Path("old-sdk"));
  *request.add_items_to_clean() = direct;
  v1::CleanSDKResponse cleaned;
  ctx = CallContext();
  ASSERT_TRUE(clean_->CleanSDK(ctx.get(), request, &cleaned).ok());
  ASSERT_EQ(cleaned.reports_size(), 4);
  EXPECT_EQ(cleaned.reports(0).item().name(), nightly.name());
  EXPECT_TRUE(cleaned.reports(0).cleaned());
  EXPECT_EQ(cleaned.reports(1).item().name(), "mystery");
  EXPECT_FALSE(cleaned.reports(1).cleaned());
  EXPECT_TRUE(cleaned.reports(2).cleaned());
  EXPECT_TRUE(cleaned.reports(3).cleaned());
  EXPECT_EQ(ReadAll(bin_.Path("rustup.args")),
            "toolchain\nuninstall\nnightly-x86_64-unknown-linux-gnu\n");
  EXPECT_EQ(ReadAll(home_.Path("nvm.args")), "v16.20.2\n");
  EXPECT_FALSE(fs::exists(home_.Path("old-sdk")));
  EXPECT_THAT(daemon_->process().Stdout(),
              ::testing::HasSubstr("msg=unknown reclaim type item=name: \"mystery\""));
}

TEST_F(ReclaimTest, ScanReportThenCleanItsDependencyFolders) {
  orvald::git::testing::IsolateGitConfig();
  {
    // The block ends the helper's life before the dependency folders are added; the repository
    // stays on disk for the scan.
    orvald::git::testing::TestRepo app(home_.Path("code/app"));
    app.Write("package.json", "{}");
    app.Write("main.js", "console.log(1);\n");
    app.Commit("2020-01-02T03:04:05+00:00");
  }
  home_.File("code/app/node_modules/a/index.js", 10);
  home_.File("code/app/node_modules/b/index.js", 20);
  // Adds no bytes to the total, yet has to disappear with the rest of node_modules.
  home_.Dir("code/app/node_modules/empty");
  StartDaemon();

  v1::StartScanRequest start;
  start.mutable_options()->set_path(home_.Path("code"));
  v1::StartScanResponse started;
  auto ctx = CallContext();
  ASSERT_TRUE(scan_->StartScan(ctx.get(), start, &started).ok());
  // StartScan only begins the work; the report is fetched separately once it is ready.
  const v1::FetchScanReportResponse fetched = AwaitReport(*scan_);
  ASSERT_TRUE(fetched.report_ready());
  ASSERT_EQ(fetched.report().projects_size(), 1);
  const auto& project = fetched.report().projects(0);
  // The whole node_modules folder is one item, not one for each package: 10 + 20 + 0 = 30 bytes.
  ASSERT_EQ(project.reclaimable_items_size(), 1);
  EXPECT_EQ(project.reclaimable_items(0).reclaimable_bytes(), 30u);

  v1::CleanDependencyRequest request;
  v1::CleanDependencyRequest::Project* p = request.add_projects();
  p->set_name(project.name());
  p->set_path(project.path());
  for (const auto& item : project.reclaimable_items()) p->add_reclaimable_item_paths(item.path());
  p->add_reclaimable_item_paths(home_.Path("code/app/gone"));  // missing: adds nothing
  v1::CleanDependencyResponse cleaned;
  ctx = CallContext();
  ASSERT_TRUE(clean_->CleanDependency(ctx.get(), request, &cleaned).ok());
  EXPECT_TRUE(cleaned.completed());
  EXPECT_EQ(cleaned.message(), "");
  // Equals the size the scan reported. The missing path adds 0 and leaves the call completed, with
  // no message.
  EXPECT_EQ(cleaned.total_reclaimed_bytes(), 30u);
  EXPECT_FALSE(fs::exists(home_.Path("code/app/node_modules")));
  EXPECT_TRUE(fs::exists(home_.Path("code/app/package.json")));

  // Nothing asked, nothing done.
  ctx = CallContext();
  ASSERT_TRUE(clean_->CleanDependency(ctx.get(), {}, &cleaned).ok());
  EXPECT_TRUE(cleaned.completed());
  // The same response object held 30 after the previous call, so 0 comes from this reply.
  EXPECT_EQ(cleaned.total_reclaimed_bytes(), 0u);
}

}  // namespace
}  // namespace e2e
