// Awkward requests against the real daemon: every call that takes fields gets empty, huge,
// relative, missing and wrong-kind paths, thousands of items and unknown enumeration values,
// and answers each with a clear error or its usual answer; the calls without fields answer
// twice in a row and side by side. Afterwards the daemon still serves and stops cleanly. The
// Monitor calls, which take no fields, are covered under load (load_test.cc).

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "grpcpp/grpcpp.h"
#include "gtest/gtest.h"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/projects.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using common::testing::TempTree;
using orvald::git::testing::TestRepo;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::StartsWith;
namespace fs = std::filesystem;
namespace v1 = orvald::v1;
using SDKItem = v1::SDKVersionManagersReclaimableItem;

constexpr size_t kMiB = 1 << 20;
constexpr int kManyItems = 10'000;

// A call's answer in one line: the status code with the error's message, or OK with the
// part of the response that a case looks at.
struct Answer {
  grpc::StatusCode code;
  std::string text;
};

Answer Of(const grpc::Status& s, std::string ok_text) {
  if (!s.ok()) return {s.error_code(), s.error_message()};
  return {grpc::StatusCode::OK, std::move(ok_text)};
}

template <typename Reports>
std::string Cleaned(const Reports& reports) {
  int cleaned = 0;
  for (const auto& r : reports) cleaned += r.cleaned() ? 1 : 0;
  return absl::StrCat("reports=", reports.size(), " cleaned=", cleaned);
}

// The calls that take fields, each answered as an Answer.
class Clients {
 public:
  explicit Clients(const std::shared_ptr<grpc::Channel>& channel)
      : scan_(v1::Scan::NewStub(channel)),
        clean_(v1::Clean::NewStub(channel)),
        detail_(v1::ProjectDetailService::NewStub(channel)),
        status_(v1::ProjectStatusService::NewStub(channel)) {}

  Answer StartScan(const v1::StartScanRequest& request) {
    v1::StartScanResponse r;
    grpc::Status s = scan_->StartScan(CallContext().get(), request, &r);
    return Of(s, r.message());
  }
  Answer CleanDependency(const v1::CleanDependencyRequest& request) {
    v1::CleanDependencyResponse r;
    grpc::Status s = clean_->CleanDependency(CallContext().get(), request, &r);
    return Of(s, absl::StrCat("completed=", r.completed(), " bytes=", r.total_reclaimed_bytes()));
  }
  Answer CleanXcode(const v1::CleanXcodeRequest& request) {
    v1::CleanXcodeResponse r;
    grpc::Status s = clean_->CleanXcode(CallContext().get(), request, &r);
    return Of(s, Cleaned(r.reports()));
  }
  Answer CleanSDK(const v1::CleanSDKRequest& request) {
    v1::CleanSDKResponse r;
    grpc::Status s = clean_->CleanSDK(CallContext().get(), request, &r);
    return Of(s, Cleaned(r.reports()));
  }
  Answer GetProjectDetail(const std::string& path) {
    v1::GetProjectDetailRequest request;
    request.set_path(path);
    v1::GetProjectDetailResponse r;
    grpc::Status s = detail_->GetProjectDetail(CallContext().get(), request, &r);
    return Of(s, absl::StrCat("name=", r.project_name()));
  }
  Answer GetCodeStatistics(const std::string& repository_id) {
    v1::CodeStatsRequest request;
    request.set_repository_id(repository_id);
    v1::CodeStatsResponse r;
    grpc::Status s = status_->GetCodeStatistics(CallContext().get(), request, &r);
    return Of(s, absl::StrCat("date=", r.date_of_last_commit()));
  }

 private:
  std::unique_ptr<v1::Scan::Stub> scan_;
  std::unique_ptr<v1::Clean::Stub> clean_;
  std::unique_ptr<v1::ProjectDetailService::Stub> detail_;
  std::unique_ptr<v1::ProjectStatusService::Stub> status_;
};

v1::StartScanRequest ScanOf(const std::string& path) {
  v1::StartScanRequest r;
  r.mutable_options()->set_path(path);
  return r;
}

// One project holding all `paths`.
v1::CleanDependencyRequest DependencyOf(const std::vector<std::string>& paths) {
  v1::CleanDependencyRequest r;
  v1::CleanDependencyRequest::Project* p = r.add_projects();
  for (const std::string& path : paths) p->add_reclaimable_item_paths(path);
  return r;
}

v1::CleanXcodeRequest XcodeOf(const std::vector<std::string>& paths) {
  v1::CleanXcodeRequest r;
  for (const std::string& path : paths) r.add_items_to_clean()->set_path(path);
  return r;
}

v1::CleanSDKRequest SdkOf(const std::vector<SDKItem>& items) {
  v1::CleanSDKRequest r;
  for (const SDKItem& item : items) *r.add_items_to_clean() = item;
  return r;
}

// An item of `type` as a raw number, so that values the schema does not name can be sent.
SDKItem Typed(int type) {
  SDKItem item;
  item.set_reclaim_type(static_cast<SDKItem::SDKVersionManagersReclaimType>(type));
  return item;
}

SDKItem Direct(const std::string& path) {
  SDKItem item = Typed(SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY);
  item.mutable_reclaim_with_removing_directly()->set_path_to_remove(path);
  return item;
}

SDKItem Managed(int integration, const std::string& identifier) {
  SDKItem item = Typed(SDKItem::RECLAIM_TYPE_VM_INTEGRATION);
  item.mutable_reclaim_with_sdk_vm_integration()->set_sdk_vm_integration(
      static_cast<SDKItem::SDKVMIntegration>(integration));
  item.mutable_reclaim_with_sdk_vm_integration()->set_sdk_identifier(identifier);
  return item;
}

std::string Refused(const std::string& path) {
  return absl::StrCat("path must be absolute: \"", path, "\"");
}

// A daemon whose HOME holds one repository of the user's, and whose PATH holds none of the
// version managers, so that nothing the requests name reaches a real installation.
class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRepo repo(home_.Path("code/app"));
    repo.Write("main.go", "package main\n");
    repo.Commit(orvald::git::testing::HoursAgo(2));
    std::string home = home_.Path("");
    home.pop_back();
    daemon_ = std::make_unique<Daemon>(
        Config("127.0.0.1:0"), std::vector<std::string>{},
        std::vector<std::string>{"HOME=" + home,
                                 absl::StrCat("PATH=", bin_.Path(""), ":/usr/bin:/bin")});
    ASSERT_NE(daemon_->Address(), "") << daemon_->process().Stderr();
    channel_ = daemon_->Channel();
    clients_ = std::make_unique<Clients>(channel_);
  }

  // The daemon still serves: the health check and an ordinary call answer; then it stops
  // cleanly.
  void TearDown() override {
    if (daemon_ == nullptr || daemon_->listening_line().empty()) return;
    EXPECT_TRUE(CheckHealth(channel_).ok());
    const Answer ordinary = clients_->GetProjectDetail(home_.Path("code/app"));
    EXPECT_EQ(ordinary.code, grpc::StatusCode::OK) << ordinary.text;
    // Our connection goes first: one left open delays the daemon's stop by seconds.
    clients_.reset();
    channel_.reset();
    ExpectCleanStop(*daemon_);
  }

  TempTree home_{"orvald_bad_input_home"};
  TempTree bin_{"orvald_bad_input_bin"};
  TempTree tree_{"orvald_bad_input"};  // what the clean calls are pointed at
  std::unique_ptr<Daemon> daemon_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<Clients> clients_;
};

struct Case {
  std::string name;
  std::function<Answer()> call;
  grpc::StatusCode code;
  ::testing::Matcher<const std::string&> text;  // the error's message, or what OK showed
};

TEST_F(BadInputTest, EveryCallWithFieldsAnswersAwkwardInput) {
  constexpr auto kOk = grpc::StatusCode::OK;
  constexpr auto kInvalid = grpc::StatusCode::INVALID_ARGUMENT;
  constexpr auto kUnknown = grpc::StatusCode::UNKNOWN;
  const std::string missing = tree_.Path("missing");
  // Absolute, far past any name limit.
  const std::string huge = absl::StrCat("/", std::string(kMiB, 'a'));
  const std::string repo = home_.Path("code/app");
  // Files where folders are expected, one per deleting case; deleted like folders.
  for (const char* name : {"file1", "file2", "file3", "file4"}) tree_.File(name, 10);
  // Paths ending in ".." name the folder above; deleting refuses them and keeps the folder.
  tree_.File("kept/sub/a", 10);
  const std::string up = tree_.Path("kept/sub/..");
  std::vector<std::string> many;
  for (int i = 0; i < kManyItems; ++i) many.push_back(absl::StrCat(missing, "/", i));
  std::vector<SDKItem> many_unknown(kManyItems, Typed(99));
  Clients& c = *clients_;

  const std::vector<Case> cases = {
      // StartScan: the empty path (or none) is the home folder; a path that does not exist,
      // or is no folder, is scanned to an empty report; a relative one is refused.
      {"StartScan without options", [&] { return c.StartScan({}); }, kOk, "OK"},
      {"StartScan empty", [&] { return c.StartScan(ScanOf("")); }, kOk, "OK"},
      {"StartScan relative", [&] { return c.StartScan(ScanOf("code")); }, kInvalid,
       Refused("code")},
      {"StartScan dot-dot", [&] { return c.StartScan(ScanOf("../code")); }, kInvalid,
       Refused("../code")},
      {"StartScan missing", [&] { return c.StartScan(ScanOf(missing)); }, kOk, "OK"},
      {"StartScan file", [&] { return c.StartScan(ScanOf(tree_.Path("file4"))); }, kOk, "OK"},
      {"StartScan huge", [&] { return c.StartScan(ScanOf(huge)); }, kOk, "OK"},

      // GetProjectDetail: git must never run on the daemon's own working folder.
      {"GetProjectDetail empty", [&] { return c.GetProjectDetail(""); }, kInvalid, Refused("")},
      {"GetProjectDetail relative", [&] { return c.GetProjectDetail("code/app"); }, kInvalid,
       Refused("code/app")},
      {"GetProjectDetail dot-dot", [&] { return c.GetProjectDetail("../app"); }, kInvalid,
       Refused("../app")},
      {"GetProjectDetail huge relative", [&] { return c.GetProjectDetail(std::string(kMiB, 'a')); },
       kInvalid, absl::StrCat("path must be absolute: \"", std::string(256, 'a'), "\"...")},
      {"GetProjectDetail absolute dot-dot", [&] { return c.GetProjectDetail(repo + "/../app"); },
       kOk, "name=app"},
      {"GetProjectDetail missing", [&] { return c.GetProjectDetail(missing); }, kUnknown,
       "get project detail: is project active: exit status 128"},
      {"GetProjectDetail file", [&] { return c.GetProjectDetail(tree_.Path("file4")); }, kUnknown,
       "get project detail: is project active: exit status 128"},
      {"GetProjectDetail huge", [&] { return c.GetProjectDetail(huge); }, kUnknown,
       AllOf(StartsWith("get project detail: is project active: fork/exec "),
             EndsWith(": argument list too long"))},

      // GetCodeStatistics does not look at its field.
      {"GetCodeStatistics empty id", [&] { return c.GetCodeStatistics(""); }, kOk,
       StartsWith("date=")},
      {"GetCodeStatistics huge id", [&] { return c.GetCodeStatistics(huge); }, kOk,
       StartsWith("date=")},

      // CleanDependency: every path must be absolute, checked before anything is deleted; a
      // missing path counts 0 bytes; a file is deleted like a folder.
      {"CleanDependency no projects", [&] { return c.CleanDependency({}); }, kOk,
       "completed=1 bytes=0"},
      {"CleanDependency project without paths",
       [&] {
         v1::CleanDependencyRequest r;
         r.add_projects();
         return c.CleanDependency(r);
       },
       kOk, "completed=1 bytes=0"},
      {"CleanDependency empty", [&] { return c.CleanDependency(DependencyOf({""})); }, kInvalid,
       Refused("")},
      {"CleanDependency relative after an absolute one",
       [&] {
         return c.CleanDependency(DependencyOf({tree_.Path("kept"), "node_modules"}));
       },
       kInvalid, Refused("node_modules")},
      {"CleanDependency dot-dot", [&] { return c.CleanDependency(DependencyOf({"../kept"})); },
       kInvalid, Refused("../kept")},
      {"CleanDependency missing", [&] { return c.CleanDependency(DependencyOf({missing})); }, kOk,
       "completed=1 bytes=0"},
      {"CleanDependency file",
       [&] { return c.CleanDependency(DependencyOf({tree_.Path("file1")})); }, kOk,
       "completed=1 bytes=10"},
      {"CleanDependency ending in dot-dot", [&] { return c.CleanDependency(DependencyOf({up})); },
       kOk, "completed=1 bytes=0"},
      {"CleanDependency huge", [&] { return c.CleanDependency(DependencyOf({huge})); }, kOk,
       "completed=1 bytes=0"},
      {"CleanDependency many", [&] { return c.CleanDependency(DependencyOf(many)); }, kOk,
       "completed=1 bytes=0"},

      // CleanXcode: the same rule for paths; one report per item, a missing path counting as
      // deleted and one that cannot be deleted as not cleaned.
      {"CleanXcode no items", [&] { return c.CleanXcode({}); }, kOk, "reports=0 cleaned=0"},
      {"CleanXcode empty", [&] { return c.CleanXcode(XcodeOf({""})); }, kInvalid, Refused("")},
      {"CleanXcode relative after an absolute one",
       [&] {
         return c.CleanXcode(XcodeOf({tree_.Path("kept"), "DerivedData/App"}));
       },
       kInvalid, Refused("DerivedData/App")},
      {"CleanXcode missing", [&] { return c.CleanXcode(XcodeOf({missing})); }, kOk,
       "reports=1 cleaned=1"},
      {"CleanXcode file", [&] { return c.CleanXcode(XcodeOf({tree_.Path("file2")})); }, kOk,
       "reports=1 cleaned=1"},
      {"CleanXcode ending in dot-dot", [&] { return c.CleanXcode(XcodeOf({up})); }, kOk,
       "reports=1 cleaned=0"},
      {"CleanXcode huge", [&] { return c.CleanXcode(XcodeOf({huge})); }, kOk,
       "reports=1 cleaned=0"},
      {"CleanXcode many", [&] { return c.CleanXcode(XcodeOf(many)); }, kOk,
       absl::StrCat("reports=", kManyItems, " cleaned=", kManyItems)},

      // CleanSDK: unknown reclaim types and managers, and missing records, are reported not
      // cleaned; a path to remove must be absolute.
      {"CleanSDK no items", [&] { return c.CleanSDK({}); }, kOk, "reports=0 cleaned=0"},
      {"CleanSDK unknown reclaim type", [&] { return c.CleanSDK(SdkOf({Typed(99)})); }, kOk,
       "reports=1 cleaned=0"},
      {"CleanSDK unknown manager", [&] { return c.CleanSDK(SdkOf({Managed(99, "v1")})); }, kOk,
       "reports=1 cleaned=0"},
      {"CleanSDK remove-directly without its record",
       [&] { return c.CleanSDK(SdkOf({Typed(SDKItem::RECLAIM_TYPE_REMOVE_DIRECTLY)})); }, kOk,
       "reports=1 cleaned=0"},
      {"CleanSDK manager without its record",
       [&] { return c.CleanSDK(SdkOf({Typed(SDKItem::RECLAIM_TYPE_VM_INTEGRATION)})); }, kOk,
       "reports=1 cleaned=0"},
      {"CleanSDK empty path", [&] { return c.CleanSDK(SdkOf({Direct("")})); }, kInvalid,
       Refused("")},
      {"CleanSDK relative path after an absolute one",
       [&] {
         return c.CleanSDK(SdkOf({Direct(tree_.Path("kept")), Direct("node/v18")}));
       },
       kInvalid, Refused("node/v18")},
      {"CleanSDK missing path", [&] { return c.CleanSDK(SdkOf({Direct(missing)})); }, kOk,
       "reports=1 cleaned=1"},
      {"CleanSDK file", [&] { return c.CleanSDK(SdkOf({Direct(tree_.Path("file3"))})); }, kOk,
       "reports=1 cleaned=1"},
      {"CleanSDK empty rustup identifier",
       [&] { return c.CleanSDK(SdkOf({Managed(SDKItem::SDK_VM_INTEGRATION_RUSTUP, "")})); }, kOk,
       "reports=1 cleaned=0"},
      {"CleanSDK huge nvm identifier",
       [&] {
         return c.CleanSDK(SdkOf({Managed(SDKItem::SDK_VM_INTEGRATION_NVM, huge.substr(1))}));
       },
       kOk, "reports=1 cleaned=0"},
      {"CleanSDK many", [&] { return c.CleanSDK(SdkOf(many_unknown)); }, kOk,
       absl::StrCat("reports=", kManyItems, " cleaned=0")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Answer answer = test.call();
    EXPECT_EQ(answer.code, test.code) << answer.text.substr(0, 300);
    EXPECT_THAT(answer.text.substr(0, 1000), test.text);
  }
  // What the refused calls named, and what the ".." paths name, is still there.
  EXPECT_TRUE(fs::exists(tree_.Path("kept/sub/a")));
  for (const char* name : {"file1", "file2", "file3"}) EXPECT_FALSE(fs::exists(tree_.Path(name)));
}

// proto3 strings may hold U+0000, and the system reads a path only up to it: "/home/me\0x"
// would name /home/me, "/a/b\0/c/node_modules" /a/b/node_modules. Every call that takes a path
// refuses such a path before any work, and what its first part names stays.
TEST_F(BadInputTest, PathsHoldingANulAreRefusedAndTouchNothing) {
  tree_.File("me/keep", 1);
  tree_.File("a/b/node_modules/keep", 1);
  tree_.File("a/b/c/node_modules/keep", 1);
  const std::string nul("\0", 1);
  const std::string home = tree_.Path("me") + nul + "x";
  const std::string sibling = tree_.Path("a/b") + nul + "/c/node_modules";
  const auto refused = [](const std::string& path) {
    std::string quoted = path;
    absl::StrReplaceAll({{std::string("\0", 1), "\\x00"}}, &quoted);
    return absl::StrCat("path must not hold a NUL byte: \"", quoted, "\"");
  };
  constexpr auto kInvalid = grpc::StatusCode::INVALID_ARGUMENT;
  Clients& c = *clients_;
  const std::vector<Case> cases = {
      {"StartScan", [&] { return c.StartScan(ScanOf(home)); }, kInvalid, refused(home)},
      {"GetProjectDetail", [&] { return c.GetProjectDetail(home_.Path("code/app") + nul + "x"); },
       kInvalid, refused(home_.Path("code/app") + nul + "x")},
      {"CleanDependency", [&] { return c.CleanDependency(DependencyOf({home})); }, kInvalid,
       refused(home)},
      {"CleanDependency sibling", [&] { return c.CleanDependency(DependencyOf({sibling})); },
       kInvalid, refused(sibling)},
      {"CleanDependency after a good path",
       [&] { return c.CleanDependency(DependencyOf({tree_.Path("a/b/c"), sibling})); }, kInvalid,
       refused(sibling)},
      {"CleanXcode", [&] { return c.CleanXcode(XcodeOf({home})); }, kInvalid, refused(home)},
      {"CleanSDK", [&] { return c.CleanSDK(SdkOf({Direct(home)})); }, kInvalid, refused(home)},
      {"CleanSDK sibling", [&] { return c.CleanSDK(SdkOf({Direct(sibling)})); }, kInvalid,
       refused(sibling)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Answer answer = test.call();
    EXPECT_EQ(answer.code, test.code) << answer.text;
    EXPECT_THAT(answer.text, test.text);
  }
  for (const char* kept : {"me/keep", "a/b/node_modules/keep", "a/b/c/node_modules/keep"}) {
    EXPECT_TRUE(fs::exists(tree_.Path(kept))) << kept;
  }
}

// Text fields must hold UTF-8: gRPC's parser refuses a request with other bytes before any
// handler sees it, so nothing the request names is touched.
TEST_F(BadInputTest, TextThatIsNotUtf8NeverReachesAHandler) {
  const std::string latin1 = tree_.Path("caf\xe9");  // "café" in Latin-1
  tree_.File("caf\xe9/a", 10);
  Clients& c = *clients_;
  for (const Answer& answer :
       {c.CleanDependency(DependencyOf({latin1})), c.CleanXcode(XcodeOf({latin1})),
        c.CleanSDK(SdkOf({Direct(latin1)})), c.StartScan(ScanOf(latin1)),
        c.GetProjectDetail(latin1), c.GetCodeStatistics("\xff")}) {
    EXPECT_NE(answer.code, grpc::StatusCode::OK) << answer.text;
  }
  EXPECT_TRUE(fs::exists(latin1 + "/a"));
}

// DISABLED: the refusal above comes from gRPC's generated parsing, as INTERNAL with an empty
// message, which tells the client neither that the request was at fault nor why. A server
// interceptor (orvald/internal/server) that turns that failure into INVALID_ARGUMENT with a
// text naming the cause would make this pass.
TEST_F(BadInputTest, DISABLED_TextThatIsNotUtf8IsRefusedAsAnInvalidArgument) {
  const Answer answer = clients_->GetProjectDetail(tree_.Path("caf\xe9"));
  EXPECT_EQ(answer.code, grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_THAT(answer.text, ::testing::HasSubstr("UTF-8"));
}

// The calls without fields, each twice in a row and then from several clients at once.
TEST_F(BadInputTest, CallsWithoutFieldsAnswerAgainAndSideBySide) {
  auto scan = v1::Scan::NewStub(channel_);
  auto status = v1::ProjectStatusService::NewStub(channel_);
  auto contribution = v1::ContributionService::NewStub(channel_);
  const std::vector<std::pair<std::string, std::function<grpc::Status()>>> calls = {
      {"FetchScanReport",
       [&] {
         v1::FetchScanReportResponse r;
         return scan->FetchScanReport(CallContext().get(), {}, &r);
       }},
      {"ScanXcode",
       [&] {
         v1::ScanXcodeResponse r;
         return scan->ScanXcode(CallContext().get(), {}, &r);
       }},
      {"ScanSDKVersionManagersReclaimableItems",
       [&] {
         v1::ScanSDKVersionManagersReclaimableItemsResponse r;
         return scan->ScanSDKVersionManagersReclaimableItems(CallContext().get(), {}, &r);
       }},
      {"GetContributions",
       [&] {
         v1::GetContributionsResponse r;
         return contribution->GetContributions(CallContext().get(), {}, &r);
       }},
      {"GetProjectStatus",
       [&] {
         v1::ProjectStatusResponse r;
         grpc::Status s = status->GetProjectStatus(CallContext().get(), {}, &r);
         return s.ok() && r.projects_size() != 1
                    ? grpc::Status(grpc::StatusCode::OUT_OF_RANGE, "not the one repository")
                    : s;
       }},
      {"GetProjectStorageUsage",
       [&] {
         v1::GetProjectStorageUsageResponse r;
         return status->GetProjectStorageUsage(CallContext().get(), {}, &r);
       }},
  };
  constexpr int kSideBySide = 4;
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 2; ++i) {
      grpc::Status s = call();
      EXPECT_TRUE(s.ok()) << s.error_message();
    }
    std::vector<grpc::Status> results(kSideBySide);
    {
      std::vector<std::jthread> clients;
      for (int i = 0; i < kSideBySide; ++i) {
        clients.emplace_back([&, i] { results[i] = call(); });
      }
    }
    for (const grpc::Status& s : results) EXPECT_TRUE(s.ok()) << s.error_message();
  }
}

// The scan calls in the orders a client may send them: a cancel with no scan, a second
// start while one runs (also from several clients at once), each answered "OK".
TEST_F(BadInputTest, ScanCallsInAnyOrder) {
  auto scan = v1::Scan::NewStub(channel_);
  auto cancel = [&] {
    v1::CancelScanResponse r;
    grpc::Status s = scan->CancelScan(CallContext().get(), {}, &r);
    return Of(s, r.message());
  };
  // Every event of one status stream, which must end with OK.
  auto follow = [&] {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    auto reader = scan->ScanStatusStream(&ctx, {});
    std::vector<v1::ScanStatus> statuses;
    v1::ScanStatusStreamEvent e;
    while (reader->Read(&e)) statuses.push_back(e.status());
    grpc::Status s = reader->Finish();
    EXPECT_TRUE(s.ok()) << s.error_message();
    return statuses;
  };

  EXPECT_THAT(follow(), ::testing::ElementsAre(v1::SCAN_STATUS_READY));
  for (int i = 0; i < 2; ++i) {
    const Answer answer = cancel();
    EXPECT_EQ(answer.code, grpc::StatusCode::OK);
    EXPECT_EQ(answer.text, "OK");
  }
  EXPECT_THAT(follow(), ::testing::ElementsAre(v1::SCAN_STATUS_CANCELED));

  constexpr int kSideBySide = 4;
  std::vector<Answer> starts(kSideBySide);
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < kSideBySide; ++i) {
      clients.emplace_back([&, i] { starts[i] = clients_->StartScan({}); });
    }
  }
  starts.push_back(clients_->StartScan({}));
  for (const Answer& answer : starts) {
    EXPECT_EQ(answer.code, grpc::StatusCode::OK);
    EXPECT_EQ(answer.text, "OK");
  }
  const std::vector<v1::ScanStatus> statuses = follow();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), v1::SCAN_STATUS_FINISHED);
  v1::FetchScanReportResponse report;
  ASSERT_TRUE(scan->FetchScanReport(CallContext().get(), {}, &report).ok());
  EXPECT_TRUE(report.report_ready());
  EXPECT_EQ(report.report().project_count(), 1u);
}

}  // namespace
}  // namespace e2e
