// The Clean handler's own decisions, called in process: how SDK items are dispatched and
// reported, and what a failed Xcode item logs. Deleting itself is tested with the clean
// service, and the whole path over gRPC in the end-to-end tests.

#include "orvald/internal/service/clean_grpc_server.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::service {
namespace {

using SDKItem = v1::SDKVersionManagersReclaimableItem;
using ::testing::HasSubstr;

// Wires a real clean service and a handler to a logger that keeps its lines in memory. Member
// order matters: the logger's callback uses mu_ and lines_, so these are declared first and
// destroyed last, and server_ follows clean_ because it holds a plain pointer to it.
class CleanGrpcServerTest : public ::testing::Test {
 protected:
  CleanGrpcServerTest()
      : logger_(common::Logger::Plain([this](absl::string_view line) {
          // Log() takes the same mutex, so a line arriving from another thread cannot disturb a
          // read of the list.
          std::lock_guard lock(mu_);
          lines_.emplace_back(line);
        })),
        clean_(biz::NewCleanService(logger_)),
        server_(clean_.get(), logger_) {}

  // Joins the captured lines, ending each with "\n", so an expectation can include the newline to
  // pin down where a record ends.
  std::string Log() {
    std::lock_guard lock(mu_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

  std::mutex mu_;
  std::vector<std::string> lines_;
  common::Logger logger_;
  std::unique_ptr<biz::CleanService> clean_;
  CleanGrpcServer server_;
};

// Builds an item without any detail record. Used bare it is the missing-record case; tests that
// need a path or a manager record add it afterwards.
SDKItem Item(const std::string& name, SDKItem::SDKVersionManagersReclaimType type) {
  SDKItem item;
  item.set_name(name);
  item.set_reclaim_type(type);
  return item;
}

// Sends five items, of which one can be cleaned, and places that one second. This shows that a
// failed item before it does not stop the loop and that reports keep the request's order.
TEST_F(CleanGrpcServerTest, SdkItemsAreReportedInRequestOrderAndUnknownOnesNotCleaned) {
  common::testing::TempTree tree;
  tree.File("old-sdk/bin/tool", 10);

  v1::CleanSDKRequest request;
  SDKItem direct = Item("direct", SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY);
  direct.mutable_reclaim_with_removing_directly()->set_path_to_remove(tree.Path("old-sdk"));
  *request.add_items_to_clean() = Item("unspecified", SDKItem::RECLAIM_TYPE_UNSPECIFIED);
  *request.add_items_to_clean() = direct;
  // Setting just the identifier creates the manager record but leaves its manager unspecified, so
  // this item reaches the inner default branch with a record present. "no vm record" reaches the
  // same branch without one.
  SDKItem no_manager = Item("no manager", SDKItem::RECLAIM_TYPE_VM_INTEGRATION);
  no_manager.mutable_reclaim_with_sdk_vm_integration()->set_sdk_identifier("v1");
  *request.add_items_to_clean() = no_manager;
  *request.add_items_to_clean() = Item("no vm record", SDKItem::RECLAIM_TYPE_VM_INTEGRATION);
  *request.add_items_to_clean() = Item("no path record", SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY);

  v1::CleanSDKResponse response;
  ASSERT_TRUE(server_.CleanSDK(nullptr, &request, &response).ok());
  // An ASSERT, since the loop below indexes reports 0 to 4 and must not run on a shorter list.
  ASSERT_EQ(response.reports_size(), 5);
  const std::vector<std::pair<std::string, bool>> want = {{"unspecified", false},
                                                          {"direct", true},
                                                          {"no manager", false},
                                                          {"no vm record", false},
                                                          {"no path record", false}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(response.reports(i).item().name(), want[i].first);
    EXPECT_EQ(response.reports(i).cleaned(), want[i].second) << want[i].first;
  }
  // Comparing serialized bytes covers the whole echoed item, including the path record that the
  // name check above would miss.
  EXPECT_EQ(response.reports(1).item().SerializeAsString(), direct.SerializeAsString());
  EXPECT_FALSE(std::filesystem::exists(tree.Path("old-sdk")));

  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("DEBUG msg=clean old version runtime item=name: \"direct\""));
  // The newline right after the name holds because an unspecified reclaim type is not printed. The
  // "direct" line above has more fields after its name, so it is matched without a newline.
  EXPECT_THAT(log, HasSubstr("WARN msg=unknown reclaim type item=name: \"unspecified\"\n"));
  EXPECT_THAT(log, HasSubstr("WARN msg=unknown sdk vm integration item=name: \"no manager\""));
  EXPECT_THAT(log, HasSubstr("WARN msg=unknown sdk vm integration item=name: \"no vm record\""));
  // The path is empty in both places, hence "path= error" and the "remove :" with nothing between.
  // The missing record was let through by the check and refused by the deletion itself.
  EXPECT_THAT(log, HasSubstr("WARN msg=failed to remove path path= error=remove : path is not "
                             "absolute\n"));
}

// A path to delete that is not absolute, or holds a NUL, refuses the whole call, also the
// absolute paths before it: none of the request is carried out.
TEST_F(CleanGrpcServerTest, APathThatIsNotAbsoluteOrHoldsANulRefusesTheWholeCall) {
  common::testing::TempTree tree;
  tree.File("kept/a", 10);
  const std::string kept = tree.Path("kept");
  // The NUL case builds its string with an explicit length of 1, because a plain C string would
  // end at the NUL and add nothing. The expected message shows that byte as the four characters
  // \x00.
  const std::pair<std::string, std::string> refusals[] = {
      {"", "path must be absolute: \"\""},
      {"node_modules", "path must be absolute: \"node_modules\""},
      {"../kept", "path must be absolute: \"../kept\""},
      {kept + std::string("\0", 1) + "/a",
       "path must not hold a NUL byte: \"" + kept + "\\x00/a\""},
  };
  for (const auto& [bad, want] : refusals) {
    SCOPED_TRACE(want);

    v1::CleanDependencyRequest dependency;
    // The good path comes first and the bad one sits in a second project. Checking and deleting
    // path by path would already have removed `kept` by the time the bad one was found.
    dependency.add_projects()->add_reclaimable_item_paths(kept);
    dependency.add_projects()->add_reclaimable_item_paths(bad);
    v1::CleanDependencyResponse dependency_response;
    grpc::Status s = server_.CleanDependency(nullptr, &dependency, &dependency_response);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), want);

    v1::CleanXcodeRequest xcode;
    xcode.add_items_to_clean()->set_path(kept);
    xcode.add_items_to_clean()->set_path(bad);
    v1::CleanXcodeResponse xcode_response;
    s = server_.CleanXcode(nullptr, &xcode, &xcode_response);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), want);

    v1::CleanSDKRequest sdk;
    // Both items are of the remove-directly type and carry their record, which is what makes
    // CheckPaths look at their paths at all.
    for (const std::string& path : {kept, bad}) {
      SDKItem item = Item("direct", SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY);
      item.mutable_reclaim_with_removing_directly()->set_path_to_remove(path);
      *sdk.add_items_to_clean() = item;
    }
    v1::CleanSDKResponse sdk_response;
    s = server_.CleanSDK(nullptr, &sdk, &sdk_response);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), want);
    // No report, not even for the good first item, shows that the item loop never ran.
    EXPECT_EQ(sdk_response.reports_size(), 0);
  }
  // Looked at once after all rounds: four bad paths through three methods make twelve refused
  // calls, and the file has survived them all.
  EXPECT_TRUE(std::filesystem::exists(tree.Path("kept/a")));
}

TEST_F(CleanGrpcServerTest, AnXcodeItemNotDeletedIsReportedAndLogged) {
  common::testing::TempTree tree;
  tree.Dir("DerivedData/App-abc");
  // The path is absolute, so it passes the check made before the work. The failure therefore
  // arrives as a report in a successful call and not as INVALID_ARGUMENT.
  const std::string path = tree.Path("DerivedData/App-abc/..");  // refused by the deletion
  v1::CleanXcodeRequest request;
  v1::ReclaimableItem* item = request.add_items_to_clean();
  item->set_name("App-abc");
  item->set_path(path);
  // The folder is empty, so the 300 expected in the report and in the log can only be the client's
  // own figure handed back, not a measured size.
  item->set_reclaimable_bytes(300);
  v1::CleanXcodeResponse response;
  ASSERT_TRUE(server_.CleanXcode(nullptr, &request, &response).ok());
  ASSERT_EQ(response.reports_size(), 1);
  EXPECT_FALSE(response.reports(0).cleaned());
  EXPECT_EQ(response.reports(0).item().name(), "App-abc");
  EXPECT_EQ(response.reports(0).item().reclaimable_bytes(), 300);
  EXPECT_THAT(Log(), HasSubstr(absl::StrCat("WARN service/clean=clean xcode not succeed: {{",
                                            path, " App-abc 300} false}\n")));
  EXPECT_TRUE(std::filesystem::exists(tree.Path("DerivedData/App-abc")));
}

// The total is 10 + 20 = 30: the empty folder adds nothing, and the missing path neither adds
// bytes nor fails the call. The project has no name or path set, and the deletion works without
// them.
TEST_F(CleanGrpcServerTest, DependencyCleaningAlwaysCompletes) {
  common::testing::TempTree tree;
  tree.File("app/node_modules/a", 10);
  tree.File("app/node_modules/b", 20);
  tree.Dir("app/node_modules/empty");
  v1::CleanDependencyRequest request;
  v1::CleanDependencyRequest::Project* p = request.add_projects();
  p->add_reclaimable_item_paths(tree.Path("app/node_modules"));
  p->add_reclaimable_item_paths(tree.Path("app/missing"));
  v1::CleanDependencyResponse response;
  ASSERT_TRUE(server_.CleanDependency(nullptr, &request, &response).ok());
  EXPECT_TRUE(response.completed());
  EXPECT_EQ(response.message(), "");
  EXPECT_EQ(response.total_reclaimed_bytes(), 30u);
}

}  // namespace
}  // namespace orvald::service
