// Checks the compiled-in schema through the generated descriptors: the parts clients depend on
// that a careless edit of the .proto files would break without any compile error.

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "google/api/annotations.pb.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/projects.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::ServiceDescriptor;

// The generated pool knows only the files whose code is linked in, and nothing else in this
// test names a class of the orvald/v1 files; one message of each pulls its file in.
const DescriptorPool& Pool() {
  // The lambda runs once, on the first call, and later calls reuse its result. Calling
  // descriptor() refers to the generated code of each file, so the linker has to keep it and its
  // descriptors get registered in the pool.
  static const bool linked = [] {
    for (const google::protobuf::Descriptor* message :
         {orvald::v1::StartScanRequest::descriptor(), orvald::v1::CleanDependencyRequest::descriptor(),
          orvald::v1::GetCPUUsageRequest::descriptor(), orvald::v1::GetContributionsRequest::descriptor(),
          orvald::v1::CodeStatsRequest::descriptor(), orvald::v1::GetProjectDetailRequest::descriptor()}) {
      if (message == nullptr) return false;
    }
    return true;
  }();
  // EXPECT rather than ASSERT, because a fatal assertion can only return from a function that
  // returns void.
  EXPECT_TRUE(linked);
  return *DescriptorPool::generated_pool();
}

// One expected service: its full name with the package, the .proto path that must declare it, and
// its number of methods.
struct ServiceCase {
  const char* name;
  const char* file;
  int methods;
};

// Looks each service up by full name, so a renamed or moved service fails here as well as one that
// gains or loses a method.
TEST(ApiSchemaTest, ServicesHaveTheirMethods) {
  const std::vector<ServiceCase> cases = {
      {"orvald.v1.Scan", "orvald/v1/scan.proto", 6},
      {"orvald.v1.Clean", "orvald/v1/clean.proto", 3},
      {"orvald.v1.Monitor", "orvald/v1/monitor.proto", 11},
      {"orvald.v1.ContributionService", "orvald/v1/projects.proto", 1},
      {"orvald.v1.ProjectStatusService", "orvald/v1/projectstatus.proto", 3},
      {"orvald.v1.ProjectDetailService", "orvald/v1/project_detail.proto", 1},
  };
  int total = 0;
  for (const ServiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ServiceDescriptor* service = Pool().FindServiceByName(c.name);
    // Fatal, since the lines below dereference the service.
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->file()->name(), c.file);
    EXPECT_EQ(service->method_count(), c.methods);
    total += service->method_count();
  }
  // 6 + 3 + 11 + 1 + 3 + 1 = 25. The sum is taken from the descriptors, so a new method needs both
  // its row and this number changed.
  EXPECT_EQ(total, 25);
}

// Walks every method of the listed services and gathers the server-streaming ones by full name. A
// service missing from the list is not looked at, so a new one has to be added here too.
TEST(ApiSchemaTest, OnlyScanStatusStreamStreams) {
  const char* services[] = {
      "orvald.v1.Scan",
      "orvald.v1.Clean",
      "orvald.v1.Monitor",
      "orvald.v1.ContributionService",
      "orvald.v1.ProjectStatusService",
      "orvald.v1.ProjectDetailService",
  };
  std::vector<std::string> streaming;
  for (const char* name : services) {
    const ServiceDescriptor* service = Pool().FindServiceByName(name);
    ASSERT_NE(service, nullptr) << name;
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      // No method may stream from the client, ScanStatusStream included; server streaming is
      // collected instead, so that a failure prints the whole list.
      EXPECT_FALSE(method->client_streaming()) << method->full_name();
      if (method->server_streaming()) streaming.push_back(method->full_name());
    }
  }
  // Compares the whole vector: a second streaming method fails as surely as the loss of this one.
  EXPECT_EQ(streaming, std::vector<std::string>{"orvald.v1.Scan.ScanStatusStream"});
  const auto* method = Pool().FindMethodByName("orvald.v1.Scan.ScanStatusStream");
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->output_type()->full_name(), "orvald.v1.ScanStatusStreamEvent");
}

// The field is found by its number, which is what identifies it in the binary encoding; its name,
// type and cardinality are then pinned. The name matters to JSON and to generated code, the type
// to how the bytes are read.
TEST(ApiSchemaTest, FileWithMostChangesKeepsUnderscoreField) {
  const auto* message = Pool().FindMessageTypeByName("orvald.v1.FileWithMostChanges");
  ASSERT_NE(message, nullptr);
  const FieldDescriptor* field = message->FindFieldByNumber(2);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->name(), "_");
  EXPECT_EQ(field->type(), FieldDescriptor::TYPE_INT32);
  EXPECT_FALSE(field->is_repeated());
}

// Both messages must stay in clean.proto and stay empty: removing, moving or adding a field to
// either one fails.
TEST(ApiSchemaTest, UnusedPollCleanStatusMessagesExist) {
  for (const char* name : {"orvald.v1.PollCleanStatusRequest", "orvald.v1.PollCleanStatusResponse"}) {
    SCOPED_TRACE(name);
    const auto* message = Pool().FindMessageTypeByName(name);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->file()->name(), "orvald/v1/clean.proto");
    EXPECT_EQ(message->field_count(), 0);
  }
}

// One Monitor method by its short name, without package or service, and the path its GET route
// must have.
struct RouteCase {
  const char* method;
  const char* get;
};

// Rows are matched to methods by position, so they must follow the order of declaration in the
// service. Reordering the methods fails even when every route is still right.
TEST(ApiSchemaTest, MonitorMethodsCarryGetRoutes) {
  const std::vector<RouteCase> cases = {
      {"GetDailyNetworkTraffic", "/v1/monitor/daily-network-traffic"},
      {"GetNetworkSpeed", "/v1/monitor/network-speed"},
      {"PollNetworkDownloadMetrics", "/v1/monitor/poll-network-download-metrics"},
      {"GetLocalIP", "/v1/monitor/local-ip"},
      {"GetPublicIP", "/v1/monitor/public-ip"},
      {"GetProxyIP", "/v1/monitor/proxy-ip"},
      {"GetCPUUsage", "/v1/monitor/cpu-usage"},
      {"GetMemoryUsage", "/v1/monitor/memory-usage"},
      {"GetCPUTemperature", "/v1/monitor/cpu-temperature"},
      {"GetBatteryHealth", "/v1/monitor/battery-health"},
      {"GetBatteryLevel", "/v1/monitor/battery-level"},
  };
  const ServiceDescriptor* monitor = Pool().FindServiceByName("orvald.v1.Monitor");
  ASSERT_NE(monitor, nullptr);
  // Fatal, because the loop runs to method_count() and indexes `cases` with the same number.
  ASSERT_EQ(monitor->method_count(), static_cast<int>(cases.size()));
  for (int i = 0; i < monitor->method_count(); ++i) {
    const RouteCase& c = cases[i];
    SCOPED_TRACE(c.method);
    const auto* method = monitor->method(i);
    EXPECT_EQ(method->name(), c.method);
    // The message names follow from the method's: GetCPUUsage takes GetCPUUsageRequest and returns
    // GetCPUUsageResponse.
    EXPECT_EQ(method->input_type()->name(), std::string(c.method) + "Request");
    EXPECT_EQ(method->output_type()->name(), std::string(c.method) + "Response");
    // Without the option GetExtension would hand back a default, empty rule, and the checks below
    // would fail less clearly.
    ASSERT_TRUE(method->options().HasExtension(google::api::http));
    const google::api::HttpRule& rule = method->options().GetExtension(google::api::http);
    // The verb is a oneof, so a route changed to POST would leave get() empty; this check names
    // the cause.
    EXPECT_EQ(rule.pattern_case(), google::api::HttpRule::kGet);
    EXPECT_EQ(rule.get(), c.get);
  }
}

}  // namespace
