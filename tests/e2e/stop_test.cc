// The daemon stops on time whatever it is doing. A SIGTERM arrives while a scan analyses a
// large project, two status streams follow it, a deletion of 100,000 files runs and the
// project status of a score of repositories is being built: the server says it is stopping,
// every clean-up runs, and the process exits with status 0 within the 10 s stop deadline.
//
// The large project holds 128 files of 10 MiB (a few lines of text, then a hole), which the
// scan and the project status each count through, at some tens of MiB a second per core in
// this build. The files are sparse and, where the machine has one, on a memory file system,
// so they cost neither disk nor time to make. However fast the machine counts, the scan
// cannot end before the signal: the test holds the project's HEAD, which the daemon opens
// to date the project once it has counted it, and lets go as it sends the signal.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "common/testing/child.h"
#include "common/testing/eventually.h"
#include "common/testing/held_file.h"
#include "common/testing/temp_dir.h"
#include "common/testing/temp_tree.h"
#include "orvald/internal/git/test_repo.h"
#include "orvald/v1/clean.grpc.pb.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "orvald/v1/project_detail.grpc.pb.h"
#include "orvald/v1/projectstatus.grpc.pb.h"
#include "orvald/v1/scan.grpc.pb.h"
#include "tests/e2e/daemon.h"

namespace e2e {
namespace {

using orvald::git::testing::TestRepo;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int kLargeFiles = 128;
constexpr off_t kLargeFileSize = 10 << 20;
constexpr int kTrashFolders = 100;
constexpr int kTrashFilesPerFolder = 1000;

// Where the scratch folder goes: /dev/shm when there is one.
std::string ScratchParent() {
  return std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : ::testing::TempDir();
}

void WriteFile(const std::string& path, const std::string& text, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// The clean-up lines of a stop, in the order they were logged.
std::vector<std::string> StopMessages(const std::string& out) {
  const std::string wanted[] = {"[gRPC] server stopping",
                                "stopping monitor service background fetching",
                                "stop gathering network metrics", "closing the data resources",
                                "cpu gathering completed"};
  std::vector<std::string> got;
  for (absl::string_view line : absl::StrSplit(out, '\n')) {
    for (const std::string& w : wanted) {
      if (absl::EndsWith(line, "=" + w)) got.push_back(w);
    }
  }
  return got;
}

TEST(StopTest, StopsWithinTheDeadlineUnderLoad) {
  const common::testing::TempDir dir("orvald-stop", ScratchParent());
  const std::string home = dir.path() + "/home";

  TestRepo large(home + "/code/large");
  large.Write("package.json", "{}");
  large.Write("index.js", "let a = 1;\n");
  large.Commit(absl::StrCat("@", absl::ToUnixSeconds(absl::Now() - absl::Hours(2)), " +0000"));
  std::string head;
  while (head.size() < 16384) head += "let a = 1;\n";  // text past the binary check's window
  for (int i = 0; i < kLargeFiles; ++i) {
    WriteFile(absl::StrCat(large.path(), "/f", i, ".js"), head, kLargeFileSize);
  }
  std::filesystem::create_directories(large.path() + "/node_modules/dep");
  WriteFile(large.path() + "/node_modules/dep/index.js", head, 0);
  for (int i = 0; i < 20; ++i) {
    TestRepo small(absl::StrCat(home, "/repos/r", i));
    small.Write("main.go", "package main\n");
    small.Commit(absl::StrCat("@", absl::ToUnixSeconds(absl::Now() - absl::Hours(i + 1)),
                              " +0000"));
  }
  const std::string trash = home + "/trash/node_modules";
  for (int d = 0; d < kTrashFolders; ++d) {
    const std::string folder = absl::StrCat(trash, "/d", d);
    std::filesystem::create_directories(folder);
    for (int f = 0; f < kTrashFilesPerFolder; ++f) {
      WriteFile(absl::StrCat(folder, "/f", f), "", 0);
    }
  }

  Daemon daemon(Config("127.0.0.1:0"), {}, {"HOME=" + home});
  ASSERT_NE(daemon.Address(), "") << daemon.process().Stderr();
  common::testing::HeldFile large_head(large.path() + "/.git/HEAD");
  const std::shared_ptr<grpc::Channel> channel = daemon.Channel();
  auto scan = orvald::v1::Scan::NewStub(channel);
  {
    orvald::v1::StartScanRequest request;
    request.mutable_options()->set_path(home + "/code");
    orvald::v1::StartScanResponse response;
    auto ctx = CallContext();
    ASSERT_TRUE(scan->StartScan(ctx.get(), request, &response).ok());
  }

  // Calls that outlive the stop; the client gives each a minute.
  auto long_call = [] {
    auto ctx = std::make_unique<grpc::ClientContext>();
    ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    return ctx;
  };
  std::atomic<int> analysing{0};
  std::vector<std::jthread> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([&] {
      auto ctx = long_call();
      auto stream = scan->ScanStatusStream(ctx.get(), {});
      orvald::v1::ScanStatusStreamEvent event;
      while (stream->Read(&event)) {
        if (event.discovered_projects() > 0) analysing = 1;
      }
      stream->Finish();
    });
  }
  clients.emplace_back([&] {
    orvald::v1::ProjectStatusResponse response;
    auto ctx = long_call();
    orvald::v1::ProjectStatusService::NewStub(channel)->GetProjectStatus(ctx.get(), {},
                                                                         &response);
  });

  // Once the scan is analysing the large project, the deletion starts, last: it is the
  // quickest of the loads. The signal goes as soon as the deletion is seen under way (a first
  // folder of the hundred is gone), with almost all of it still to do.
  ASSERT_TRUE(common::testing::Eventually([&] { return analysing.load() != 0; }));
  clients.emplace_back([&] {
    orvald::v1::CleanDependencyRequest request;
    request.add_projects()->add_reclaimable_item_paths(trash);
    orvald::v1::CleanDependencyResponse response;
    auto ctx = long_call();
    orvald::v1::Clean::NewStub(channel)->CleanDependency(ctx.get(), request, &response);
  });
  const auto folders_left = [&trash] {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it(trash, ec), end; !ec && it != end;
         it.increment(ec)) {
      ++n;
    }
    return n;
  };
  ASSERT_TRUE(common::testing::Eventually([&] { return folders_left() < kTrashFolders; },
                                          common::testing::kPatience, absl::Milliseconds(1)))
      << "the deletion never started";
  ASSERT_GT(folders_left(), 0) << "the deletion ended before the signal";

  const absl::Time signalled = absl::Now();
  daemon.process().Signal(SIGTERM);
  large_head.Release();
  const int status = daemon.process().Wait(absl::Seconds(120));
  const absl::Duration stopping = absl::Now() - signalled;
  clients.clear();  // every call has ended with the daemon

  EXPECT_EQ(status, 0) << daemon.process().Stderr();
  EXPECT_LT(stopping, absl::Seconds(10));
  std::printf("stopped %s after the signal\n", absl::FormatDuration(stopping).c_str());
  EXPECT_THAT(StopMessages(daemon.process().Stdout()),
              ElementsAre("[gRPC] server stopping",
                          "stopping monitor service background fetching",
                          "stop gathering network metrics", "closing the data resources",
                          "closing the data resources", "cpu gathering completed"));
}


// Programs the daemon runs that hang: a system_profiler that sleeps for a minute while the
// battery is asked for, and a git that does the same (as one waiting on a lock would) while a
// project's detail is. Each is a shell that started its sleep, and writes both ids down. The
// stop still ends within its deadline, and neither the programs nor what they started outlive
// the daemon.
TEST(StopTest, HungChildrenDoNotHoldTheStop) {
  common::testing::TempTree dir("orvald_stop_children");
  const std::string home = dir.Path("home");
  const std::string bin = dir.Path("bin");
  const std::string pids = dir.Path("pids");
  dir.Dir("home");
  for (const char* tool : {"system_profiler", "git"}) {
    dir.Text(absl::StrCat("bin/", tool), absl::StrCat("#!/bin/sh\necho $$ >> ", pids,
                                                      "\nsleep 60 &\necho $! >> ", pids,
                                                      "\nwait\n"));
    dir.Chmod(absl::StrCat("bin/", tool), 0755);
  }
  Daemon daemon(Config("127.0.0.1:0"), {},
                {"HOME=" + home, absl::StrCat("PATH=", bin, ":/usr/bin:/bin")});
  ASSERT_NE(daemon.Address(), "") << daemon.process().Stderr();
  const std::shared_ptr<grpc::Channel> channel = daemon.Channel();
  const auto long_call = [] {
    auto ctx = std::make_unique<grpc::ClientContext>();
    ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
    return ctx;
  };
  std::vector<std::jthread> clients;
  clients.emplace_back([&] {
    orvald::v1::GetBatteryHealthResponse response;
    auto ctx = long_call();
    orvald::v1::Monitor::NewStub(channel)->GetBatteryHealth(ctx.get(), {}, &response);
  });
  clients.emplace_back([&] {
    orvald::v1::GetProjectDetailRequest request;
    request.set_path(home);
    orvald::v1::GetProjectDetailResponse response;
    auto ctx = long_call();
    orvald::v1::ProjectDetailService::NewStub(channel)->GetProjectDetail(ctx.get(), request,
                                                                         &response);
  });
  std::vector<std::string> started;
  common::testing::Eventually([&] {
    std::ifstream in(pids);
    started.clear();
    for (std::string line; std::getline(in, line);) started.push_back(line);
    return started.size() >= 4;
  });
  ASSERT_EQ(started.size(), 4u) << "the stand-ins did not both start";

  const absl::Time signalled = absl::Now();
  daemon.process().Signal(SIGTERM);
  const int status = daemon.process().Wait(absl::Seconds(120));
  const absl::Duration stopping = absl::Now() - signalled;
  clients.clear();

  EXPECT_EQ(status, 0) << daemon.process().Stderr();
  EXPECT_LT(stopping, absl::Seconds(10));
  std::printf("stopped %s after the signal\n", absl::FormatDuration(stopping).c_str());
  for (const std::string& pid : started) {
    EXPECT_TRUE(common::testing::ProcessEnded(pid)) << "process " << pid;
  }
}

}  // namespace
}  // namespace e2e
