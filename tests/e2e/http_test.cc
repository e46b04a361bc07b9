// The daemon's HTTP face against the real daemon: the routes answer what the gRPC calls
// answer, as JSON; a scan is started, followed as Server-Sent Events and cleaned; requests of
// the wrong shape or from another origin change nothing; /metrics and the dashboard answer;
// an open event stream does not hold the daemon's stop.

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "common/testing/eventually.h"
#include "common/testing/held_file.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "httplib.h"
#include "nlohmann/json.hpp"
#include "orvald/internal/git/test_repo.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using common::testing::TempTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
namespace fs = std::filesystem;

// A daemon with the HTTP server on a port of the system's choosing, HOME at `home`.
class HttpDaemon {
 public:
  // The replacement puts an http section at the head of the server section, and Config's own lines
  // follow it. Both environment variables name the test's folder, which keeps the daemon off the
  // real home of whoever runs the test.
  explicit HttpDaemon(const std::string& home)
      : daemon_(absl::StrReplaceAll(Config("127.0.0.1:0"),
                                    {{"server:\n", "server:\n  http:\n    addr: 127.0.0.1:0\n"}}),
                {}, {"HOME=" + home, "ORVALD_SYS_ROOT=" + home}) {
    const std::string line = daemon_.process().WaitForLine("[HTTP] server listening on: ",
                                                           absl::Seconds(30));
    address_ = line.substr(line.rfind(' ') + 1);
  }

  const std::string& address() const { return address_; }
  Daemon& daemon() { return daemon_; }

  // Each call makes a separate client, so a request does not wait behind a stream that another
  // client holds open.
  httplib::Client Client() const {
    httplib::Client client(absl::StrCat("http://", address_));
    client.set_read_timeout(30, 0);
    return client;
  }

  httplib::Result Post(const std::string& path, const std::string& body,
                       const httplib::Headers& headers = {}) const {
    return Client().Post(path, headers, body, "application/json");
  }

 private:
  Daemon daemon_;
  std::string address_;
};

// A request that got no answer gives null, and a body that is not JSON gives a discarded value
// instead of an exception, so the comparison in the test is what fails.
json Json(const httplib::Result& res) {
  return res ? json::parse(res->body, nullptr, false) : json();
}

// Gives each test two small repositories, code/web and code/api, and a daemon of its own whose
// HOME is the tree holding them. Tests may therefore delete folders or leave a scan behind without
// touching one another.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvald::git::testing::IsolateGitConfig();
    for (const char* name : {"code/web", "code/api"}) {
      orvald::git::testing::TestRepo repo(tree_.Path(name));
      repo.Write("package.json", "{}");
      repo.Write("main.js", "console.log(1);\n");
      repo.Commit("2020-01-02T03:04:05+00:00");
      // The dependency file is written after the commit, so it is on disk but not in the
      // repository's history.
      tree_.File(absl::StrCat(name, "/node_modules/dep/index.js"), 4096);
    }
    home_ = tree_.Path("");
    home_.pop_back();
    http_ = std::make_unique<HttpDaemon>(home_);
    ASSERT_NE(http_->address(), "") << http_->daemon().process().Stderr();
  }

  TempTree tree_{"orvald_http"};
  std::string home_;
  // Members are destroyed in reverse order, so with http_ declared last the daemon is gone before
  // the tree it works on.
  std::unique_ptr<HttpDaemon> http_;
};

// The steps depend on their order: the start only launches the scan, reading the status stream to
// its end waits for it, and only then is the report ready to name what can be cleaned.
TEST_F(HttpTest, ScanFollowCleanOverHttp) {
  // No report yet: the zero value is written out.
  EXPECT_EQ(Json(http_->Client().Get("/v1/scan/report")), json({{"reportReady", false}}));

  auto started = http_->Post("/v1/scan/start",
                             json({{"options", {{"path", tree_.Path("code")}}}}).dump());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 200);
  EXPECT_EQ(Json(started), json({{"message", "OK"}}));

  // The status stream, read to its end.
  auto stream = http_->Client().Get("/v1/scan/status");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->get_header_value("Content-Type"), "text/event-stream");
  std::vector<json> events;
  // Each event is "data: <json>" followed by a blank line. A body of two events splits into three
  // pieces, the last one empty, and SkipEmpty drops that one.
  for (absl::string_view frame : absl::StrSplit(stream->body, "\n\n", absl::SkipEmpty())) {
    ASSERT_TRUE(absl::ConsumePrefix(&frame, "data: ")) << frame;
    events.push_back(json::parse(frame));
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["status"], "SCAN_STATUS_FINISHED");
  // The count is compared as a string, because protobuf's JSON form writes 64-bit integers in
  // quotes.
  EXPECT_EQ(events.back()["discoveredProjects"], "2");

  const json report = Json(http_->Client().Get("/v1/scan/report"));
  ASSERT_EQ(report["reportReady"], true) << report;
  ASSERT_EQ(report["report"]["projects"].size(), 2u) << report;
  EXPECT_EQ(report["report"]["projectCount"], "2");
  for (const json& project : report["report"]["projects"]) {
    EXPECT_EQ(project["suggestedReclaim"], true);
    EXPECT_EQ(project["reclaimableItems"][0]["kind"], "node_modules");
  }

  // One of the two folders goes; the answer says what the disk says.
  const std::string web = tree_.Path("code/web/node_modules");
  const std::string api = tree_.Path("code/api/node_modules");
  // In these braces a list of name and value pairs becomes an object and other lists become
  // arrays, so projects is an array of one object and its item paths an array of one string.
  const json request = {
      {"projects", {{{"name", "web"}, {"path", tree_.Path("code/web")},
                     {"reclaimableItemPaths", {web}}}}}};
  // The Origin is the daemon's own address, as a page it served would send; a different one is
  // refused in a test further down.
  auto cleaned = http_->Post("/v1/clean/dependency", request.dump(),
                             {{"Origin", absl::StrCat("http://", http_->address())}});
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->status, 200) << cleaned->body;
  const json answer = Json(cleaned);
  EXPECT_EQ(answer["deleted"], json({web}));
  EXPECT_EQ(answer["notDeleted"], json::array());
  EXPECT_EQ(answer["completed"], true);
  EXPECT_FALSE(fs::exists(web));
  EXPECT_TRUE(fs::exists(api));
}

// A folder named in Latin-1 ("caf\xe9") cannot be written in JSON; dropping the byte would
// show it as its neighbour "caf", and a deletion chosen there would take the neighbour's folder.
TEST_F(HttpTest, ANameThatIsNotUtf8IsRefusedNeverShownAsAnother) {
  // Both names join web and api under the scanned folder, so a single unreadable name is enough to
  // refuse the whole report.
  for (const std::string name : {"code/caf", "code/caf\xe9"}) {
    orvald::git::testing::TestRepo repo(tree_.Path(name));
    repo.Write("package.json", "{}");
    repo.Commit("2020-01-02T03:04:05+00:00");
    tree_.File(name + "/node_modules/dep/index.js", 4096);
  }
  ASSERT_TRUE(http_->Post("/v1/scan/start",
                          json({{"options", {{"path", tree_.Path("code")}}}}).dump()));
  ASSERT_TRUE(http_->Client().Get("/v1/scan/status"));  // read to the scan's end
  auto report = http_->Client().Get("/v1/scan/report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, 500);
  EXPECT_THAT(Json(report).value("message", ""), HasSubstr("is not UTF-8")) << report->body;
  EXPECT_TRUE(fs::exists(tree_.Path("code/caf/node_modules")));
}

// The first three cases send a body that is valid in itself and names an existing folder, so only
// the origin, the content type or the host can be the ground for refusal. The check after the loop
// shows that the folder survived them all.
TEST_F(HttpTest, RequestsOfAnotherOriginOrShapeChangeNothing) {
  const std::string api = tree_.Path("code/api/node_modules");
  const std::string clean =
      json({{"projects", {{{"name", "api"}, {"path", tree_.Path("code/api")},
                           {"reclaimableItemPaths", {api}}}}}})
          .dump();
  struct Case {
    std::string what;
    // The request is sent when the loop calls this, not when the table is built. The lambdas
    // capture by reference, so clean and port must live as long as the cases.
    std::function<httplib::Result()> send;
    int status;
    std::string message;  // part of it
  };
  const std::string port = http_->address().substr(http_->address().rfind(':') + 1);
  const Case cases[] = {
      {"another site's page",
       [&] { return http_->Post("/v1/clean/dependency", clean, {{"Origin", "http://evil.example"}}); },
       403, "origin \"http://evil.example\" may not change anything here"},
      {"a form or a simple request",
       [&] { return http_->Client().Post("/v1/clean/dependency", clean, "text/plain"); }, 403,
       "must be application/json"},
      {"a rebound name",
       [&] {
         // The Host header has the right port and a foreign name, as when a page's own host name
         // has been made to resolve to loopback. The name alone must be enough for the refusal.
         return http_->Post("/v1/clean/dependency", clean,
                            {{"Host", absl::StrCat("evil.example:", port)}});
       },
       421, "is not this server"},
      {"a GET", [&] { return http_->Client().Get("/v1/clean/dependency"); }, 404, "no route"},
      {"a relative path",
       [&] {
         return http_->Post("/v1/clean/dependency",
                            json({{"projects", {{{"reclaimableItemPaths", {"code/api"}}}}}}).dump());
       },
       400, "absolute"},
      {"a NUL in a path",
       [&] {
         return http_->Post("/v1/scan/start",
                            R"({"options":{"path":"/tmp\u0000/x"}})");
       },
       400, "NUL"},
      {"an unknown field",
       [&] { return http_->Post("/v1/clean/dependency", R"({"paths":["/"]})"); }, 400,
       "read request: "},
      {"no JSON", [&] { return http_->Post("/v1/clean/dependency", "rm -rf"); }, 400,
       "read request: "},
      {"a relative project", [&] { return http_->Client().Get("/v1/insights/project-detail?path=x"); },
       400, "absolute"},
  };
  for (const Case& c : cases) {
    httplib::Result res = c.send();
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    const json body = Json(res);
    EXPECT_THAT(body.value("message", ""), HasSubstr(c.message)) << c.what << ": " << res->body;
    // Without this header a browser does not let a page of another origin read the answer.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.what;
  }
  EXPECT_TRUE(fs::exists(api));
}

TEST_F(HttpTest, MonitorRoutesMetricsAndDashboard) {
  httplib::Client client = http_->Client();
  // The annotated routes answer their calls; a failed call answers its code and message.
  const json memory = Json(client.Get("/v1/monitor/memory-usage"));
  EXPECT_TRUE(memory.contains("usage") && memory.contains("freeInBytes")) << memory;
  auto battery = client.Get("/v1/monitor/battery-level");
  ASSERT_TRUE(battery);
  EXPECT_EQ(battery->status, 500);
  EXPECT_EQ(Json(battery)["code"], 2) << battery->body;  // UNKNOWN: no battery here
  // What these routes find depends on the machine, so either status will do, but a failure too
  // must answer with a JSON object.
  for (const char* route : {"daily-network-traffic", "network-speed", "local-ip",
                            "poll-network-download-metrics", "cpu-usage", "battery-health"}) {
    auto res = client.Get(absl::StrCat("/v1/monitor/", route));
    ASSERT_TRUE(res) << route;
    EXPECT_THAT(res->status, ::testing::AnyOf(200, 500)) << route;
    EXPECT_TRUE(Json(res).is_object()) << route << ": " << res->body;
  }

  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 200);
  // The newline at the front ties each name to the start of a line, so it cannot match inside a
  // comment or a longer name. The "0." asks for a ratio below one.
  for (const char* line : {"# TYPE orvald_calls_served_total counter\norvald_calls_served_total ",
                           "\norvald_memory_used_ratio 0.", "\norvald_process_threads ",
                           "\norvald_process_resident_memory_bytes ", "\norvald_uptime_seconds "}) {
    EXPECT_THAT(metrics->body, HasSubstr(line));
  }
  EXPECT_THAT(metrics->body, Not(HasSubstr("battery")));  // none in this machine's /sys
  // The eight calls above are counted (the metrics' own look at the machine is not).
  const std::string served = "\norvald_calls_served_total ";
  const size_t at = metrics->body.find(served);
  ASSERT_NE(at, std::string::npos);
  // The calls are memory-usage, battery-level and the six of the loop. Taking the newline along
  // makes the match exact: 80 would give "80" and fail.
  EXPECT_EQ(metrics->body.substr(at + served.size(), 2), "8\n") << metrics->body;

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  auto chart = client.Get("/assets/uPlot.iife.min.js");
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->status, 200);
  EXPECT_THAT(chart->body, HasSubstr("uPlot"));
  // The path tries to climb out of the assets folder and has to be answered as missing.
  auto missing = client.Get("/assets/../config.yaml");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpTest, AnOpenStreamDoesNotHoldTheStop) {
  // A scan that cannot end until the test lets it (the daemon waits to open a project's HEAD,
  // which the test holds until the stop signal) keeps the stream open while the daemon is
  // asked to stop.
  {
    orvald::git::testing::TestRepo held(tree_.Path("held/proj"));
    held.Write("main.js", "console.log(1);\n");
    held.Commit("2020-01-02T03:04:05+00:00");
  }
  common::testing::HeldFile head(tree_.Path("held/proj/.git/HEAD"));
  ASSERT_TRUE(http_->Post("/v1/scan/start",
                          json({{"options", {{"path", tree_.Path("held")}}}}).dump()));
  std::atomic<int> chunks = 0;
  std::jthread reader([&] {
    http_->Client().Get("/v1/scan/status", [&](const char*, size_t) {
      ++chunks;
      return true;
    });
  });
  ASSERT_TRUE(common::testing::Eventually([&] { return chunks.load() >= 1; }));
  ASSERT_TRUE(head.WaitUntilWanted());
  const absl::Time start = absl::Now();
  ExpectCleanStop(http_->daemon(), [&] { head.Release(); });
  EXPECT_LT(absl::Now() - start, absl::Seconds(10));
  reader.join();
  EXPECT_THAT(http_->daemon().process().Stdout(), HasSubstr("[HTTP] server stopping"));
}

}  // namespace
}  // namespace e2e
