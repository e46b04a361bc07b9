// insights_call ADDR: times GetProjectStatus twice (the first call cold, the second within
// the status cache's minute), then GetProjectStorageUsage and GetCodeStatistics, one after
// another on one channel, and prints one line per call: name, milliseconds, a figure of its
// answer. Exits 1 on the first failed call.

#include <cstdio>
#include <memory>
#include <string>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "grpcpp/grpcpp.h"
#include "orvald/v1/projectstatus.grpc.pb.h"

namespace {

template <typename Fn>
bool Timed(const char* name, Fn call) {
  grpc::ClientContext ctx;
  const absl::Time start = absl::Now();
  std::string figure;
  grpc::Status s = call(&ctx, &figure);
  const double ms = absl::ToDoubleMilliseconds(absl::Now() - start);
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", name, s.error_message().c_str());
    return false;
  }
  std::printf("%-24s %10.1f ms   %s\n", name, ms, figure.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: insights_call ADDR\n");
    return 2;
  }
  auto stub = orvald::v1::ProjectStatusService::NewStub(
      grpc::CreateChannel(argv[1], grpc::InsecureChannelCredentials()));
  auto status = [&](grpc::ClientContext* ctx, std::string* figure) {
    orvald::v1::ProjectStatusResponse r;
    grpc::Status s = stub->GetProjectStatus(ctx, {}, &r);
    *figure = std::to_string(r.projects_size()) + " projects";
    return s;
  };
  auto storage = [&](grpc::ClientContext* ctx, std::string* figure) {
    orvald::v1::GetProjectStorageUsageResponse r;
    grpc::Status s = stub->GetProjectStorageUsage(ctx, {}, &r);
    *figure = std::to_string(r.used_storage_and_language_size()) + " languages";
    return s;
  };
  auto stats = [&](grpc::ClientContext* ctx, std::string* figure) {
    orvald::v1::CodeStatsResponse r;
    grpc::Status s = stub->GetCodeStatistics(ctx, {}, &r);
    *figure = std::to_string(r.files_changed()) + " files changed in 7 days";
    return s;
  };
  bool ok = Timed("GetProjectStatus (cold)", status) && Timed("GetProjectStatus (warm)", status) &&
            Timed("GetProjectStorageUsage", storage) && Timed("GetCodeStatistics", stats);
  return ok ? 0 : 1;
}
