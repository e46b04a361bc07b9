/*
 * Runs groups of concurrent calls against a real gRPC health server inside the test process and
 * checks how they overlap, end, get cancelled and report. The service name in a request picks the
 * server's behaviour, so a test scripts slow, failing and meeting calls by text alone. Server
 * handlers and test threads share counters under one mutex, which lets a test wait until a call
 * has really reached the server before acting on it. The last two tests need no server: they check
 * the exact text of the progress line and of the combined error.
 */
#include "orvalctl/side_by_side.h"

#include <signal.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "common/testing/eventually.h"
#include "gmock/gmock.h"
#include "grpc/health/v1/health.grpc.pb.h"
#include "gtest/gtest.h"

namespace orvalctl {
namespace {

using grpc::health::v1::Health;
using grpc::health::v1::HealthCheckRequest;
using grpc::health::v1::HealthCheckResponse;
using common::testing::Eventually;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A health service whose answer the request's service name chooses: "fail" fails, "hang"
// waits until released or cancelled, "meet" waits until kMeeting calls have come (or
// common::testing::kPatience has passed), anything else answers SERVING at once.
class TestHealth final : public Health::Service {
 public:
  static constexpr int kMeeting = 3;

  // Several handlers can be inside at once although they share one mutex, because wait_for gives
  // it up while waiting. A released "hang" and a completed "meet" fall through to the SERVING
  // answer at the end.
  grpc::Status Check(grpc::ServerContext* ctx, const HealthCheckRequest* request,
                     HealthCheckResponse* response) override {
    const std::string& what = request->service();
    std::unique_lock<std::mutex> lock(mu_);
    if (what == "fail") return grpc::Status(grpc::StatusCode::UNAVAILABLE, "down for a test");
    if (what == "hang") {
      ++hanging_;
      while (!released_ && !ctx->IsCancelled()) changed_.wait_for(lock, kPoll);
      --hanging_;
      // Release wins over cancellation: a call that sees both is answered as served and left out
      // of cancelled_.
      if (!released_) {
        ++cancelled_;
        return grpc::Status::CANCELLED;
      }
    }
    if (what == "meet") {
      // The count never goes down. Were the calls made one after another, the first two would wait
      // out their patience alone and return ABORTED, and only the third would find met_ at 3.
      ++met_;
      changed_.notify_all();
      const absl::Time until = absl::Now() + common::testing::kPatience;
      while (met_ < kMeeting && absl::Now() < until) changed_.wait_for(lock, kPoll);
      if (met_ < kMeeting) return grpc::Status(grpc::StatusCode::ABORTED, "met alone");
    }
    response->set_status(HealthCheckResponse::SERVING);
    return grpc::Status::OK;
  }

  // Lasting for the life of the service: a "hang" that arrives afterwards does not wait at all.
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

  int hanging() const {
    std::lock_guard<std::mutex> lock(mu_);
    return hanging_;
  }

  int cancelled() const {
    std::lock_guard<std::mutex> lock(mu_);
    return cancelled_;
  }

 private:
  // Nothing notifies changed_ when a client cancels, so waiting handlers wake this often to look
  // at IsCancelled themselves.
  static constexpr std::chrono::milliseconds kPoll{10};
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool released_ = false;
  int met_ = 0;
  int hanging_ = 0;
  int cancelled_ = 0;
};

class SideBySideTest : public ::testing::Test {
 protected:
  SideBySideTest() {
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 lets the system pick a free one. The number is in `port` only after BuildAndStart, so
    // the channel has to be made after that.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service_);
    server_ = builder.BuildAndStart();
    stub_ = Health::NewStub(grpc::CreateChannel(absl::StrCat("127.0.0.1:", port),
                                                grpc::InsecureChannelCredentials()));
  }
  // Handlers still hanging are let go first; otherwise Shutdown would wait for them up to its
  // five-second deadline.
  ~SideBySideTest() override {
    service_.Release();
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
  }

  // A call labelled `label` that asks the service for `what`.
  SideBySide::Call Call(const std::string& label, const std::string& what) {
    // `what` is captured by value because the function runs on another thread after Call has
    // returned. The response is dropped: the tests look at statuses only.
    return {label, [this, what](grpc::ClientContext* ctx) {
              HealthCheckRequest request;
              request.set_service(what);
              HealthCheckResponse response;
              return stub_->Check(ctx, request, &response);
            }};
  }

  TestHealth service_;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<Health::Stub> stub_;
};

std::vector<grpc::StatusCode> Codes(const std::vector<grpc::Status>& statuses) {
  std::vector<grpc::StatusCode> codes;
  for (const grpc::Status& s : statuses) codes.push_back(s.error_code());
  return codes;
}

TEST_F(SideBySideTest, CallsRunAtTheSameTime) {
  // Each call answers only once all three are in the daemon together.
  SideBySide calls({Call("a", "meet"), Call("b", "meet"), Call("c", "meet")}, absl::Seconds(60));
  EXPECT_THAT(Codes(calls.Join()),
              ElementsAre(grpc::StatusCode::OK, grpc::StatusCode::OK, grpc::StatusCode::OK));
}

TEST_F(SideBySideTest, PendingNamesTheCallsStillAwaitedInOrder) {
  SideBySide calls(
      {Call("quick", ""), Call("stuck", "hang"), Call("broken", "fail"), Call("stuck too", "hang")},
      absl::Seconds(60));
  // "quick" and "broken" leave the list, since a failed call counts as ended just as an answered
  // one does.
  EXPECT_TRUE(Eventually([&] { return calls.Pending().size() == 2; }));
  EXPECT_THAT(calls.Pending(), ElementsAre("stuck", "stuck too"));
  EXPECT_FALSE(calls.WaitFor(absl::Milliseconds(50)));

  service_.Release();
  EXPECT_TRUE(calls.WaitFor(common::testing::kPatience));
  EXPECT_THAT(calls.Pending(), IsEmpty());
  const std::vector<grpc::Status>& statuses = calls.Join();
  EXPECT_THAT(Codes(statuses), ElementsAre(grpc::StatusCode::OK, grpc::StatusCode::OK,
                                           grpc::StatusCode::UNAVAILABLE, grpc::StatusCode::OK));
  EXPECT_EQ(statuses[2].error_message(), "down for a test");
  EXPECT_EQ(&calls.Join(), &statuses);  // a second Join gives the same
}

TEST_F(SideBySideTest, CancelEndsCallsTheDaemonDoesNotAnswer) {
  SideBySide calls({Call("quick", ""), Call("stuck", "hang")}, absl::Seconds(60));
  // The stuck call waits in the service, so that there is a call in it to tell.
  EXPECT_TRUE(Eventually([&] { return calls.Pending().size() == 1 && service_.hanging() == 1; }));
  calls.Cancel();
  // Within the test's patience rather than the calls' minute.
  EXPECT_TRUE(calls.WaitFor(common::testing::kPatience));
  EXPECT_THAT(Codes(calls.Join()), ElementsAre(grpc::StatusCode::OK, grpc::StatusCode::CANCELLED));
  // Polled, because the client's status can arrive before the handler's next wake-up notices the
  // cancellation.
  EXPECT_TRUE(Eventually([&] { return service_.cancelled() == 1; }));  // the daemon was told
}

TEST_F(SideBySideTest, EachCallGivesUpAtItsOwnDeadline) {
  // A deadline the quick call meets on any machine, however loaded; the stuck one gives up at
  // its own.
  SideBySide calls({Call("stuck", "hang"), Call("quick", "")}, absl::Seconds(10));
  // The stuck call is listed first but ends last, so this also shows that statuses follow the
  // order given, not the order of ending.
  EXPECT_THAT(Codes(calls.Join()),
              ElementsAre(grpc::StatusCode::DEADLINE_EXCEEDED, grpc::StatusCode::OK));
}

TEST_F(SideBySideTest, DestructorCancelsAndJoins) {
  {
    SideBySide calls({Call("stuck", "hang"), Call("stuck too", "hang")}, absl::Seconds(60));
    // Both calls must be in the service before the scope ends: one cancelled before arriving would
    // never be counted, and the check below would fail.
    ASSERT_TRUE(Eventually([&] { return service_.hanging() == 2; }));
  }
  EXPECT_TRUE(Eventually([&] { return service_.cancelled() == 2; }));
}

TEST_F(SideBySideTest, AwaitCallsCancelsOnASignal) {
  // Must exist before the raise, or SIGINT would end the test process.
  Interrupts interrupts;
  SideBySide calls({Call("quick", ""), Call("stuck", "hang")}, absl::Seconds(60));
  ASSERT_EQ(raise(SIGINT), 0);  // caught: the process goes on
  const absl::Status s = AwaitCalls(calls, interrupts, /*progress=*/false, absl::Now());
  EXPECT_EQ(s.code(), absl::StatusCode::kCancelled);
  EXPECT_EQ(s.message(), "interrupted: the calls to the daemon were cancelled");
  EXPECT_THAT(calls.Pending(), IsEmpty());
  // Only the stuck call's status is checked: the signal is already pending when the wait begins,
  // so "quick" may end either way.
  EXPECT_EQ(calls.Join()[1].error_code(), grpc::StatusCode::CANCELLED);
}

TEST_F(SideBySideTest, AwaitCallsWaitsForEveryAnswer) {
  Interrupts interrupts;
  SideBySide calls({Call("stuck", "hang"), Call("broken", "fail")}, absl::Seconds(60));
  std::thread release([this] {
    absl::SleepFor(absl::Milliseconds(300));
    service_.Release();
  });
  // An EXPECT rather than an ASSERT: returning here would destroy `release` unjoined, which
  // terminates the process. The failed call does not make the wait fail.
  EXPECT_TRUE(AwaitCalls(calls, interrupts, /*progress=*/false, absl::Now()).ok());
  release.join();
  EXPECT_THAT(Codes(calls.Join()),
              ElementsAre(grpc::StatusCode::OK, grpc::StatusCode::UNAVAILABLE));
}

TEST(ProgressLineTest, NamesWhatIsAwaitedAndFitsTheWidth) {
  struct Case {
    std::vector<std::string> labels;
    absl::Duration elapsed;
    int width;
    std::string want;
  };
  const std::vector<std::string> all = {"contributions", "code statistics", "storage",
                                        "projects"};
  // "Reading ", the ellipsis and " 0:03" take 14 columns. Width 40 leaves 26 for labels:
  // "contributions, code" takes 19, and " statistics," would make it 31. Width 20 leaves 6, so a
  // single long label is cut to "contri".
  for (const Case& c : std::vector<Case>{
           {all, absl::Seconds(3), 79,
            "Reading contributions, code statistics, storage, projects… 0:03"},
           {{"storage"}, absl::Seconds(75), 79, "Reading storage… 1:15"},
           {all, absl::Seconds(3), 40, "Reading contributions, code… 0:03"},
           {{"contributions"}, absl::Seconds(3), 20, "Reading contri… 0:03"},
           {{}, absl::Seconds(3), 79, ""},
       }) {
    EXPECT_EQ(ProgressLine(c.labels, c.elapsed, c.width), c.want);
  }
}

TEST(CallsFailedTest, FirstCodeAndEveryFailure) {
  const absl::Status s = CallsFailed({{"GetContributions", absl::UnavailableError("no git")},
                                      {"GetProjectStatus", absl::DeadlineExceededError("slow")}});
  // The overall code comes from the first entry; the second one's code appears only in the
  // message.
  EXPECT_EQ(s.code(), absl::StatusCode::kUnavailable);
  EXPECT_EQ(s.message(),
            "GetContributions: no git (UNAVAILABLE); GetProjectStatus: slow (DEADLINE_EXCEEDED)");
}

}  // namespace
}  // namespace orvalctl
