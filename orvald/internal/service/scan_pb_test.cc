/*
 * Feeds hand-built scanner records through the converters and reads the resulting messages back.
 * The first test covers the status texts, the absent report and how times are cut and printed; the
 * second covers a fully filled project next to one left at its defaults.
 */
#include "orvald/internal/service/scan_pb.h"

#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace orvald::service {
namespace {

using scanner::CommitTime;
using scanner::ScanReport;
using scanner::ScanReportProject;

TEST(ScanPbTest, StatusesAndTimes) {
  EXPECT_EQ(ToPbScanStatus("Ready"), v1::SCAN_STATUS_READY);
  EXPECT_EQ(ToPbScanStatus("Running"), v1::SCAN_STATUS_RUNNING);
  EXPECT_EQ(ToPbScanStatus("Finished"), v1::SCAN_STATUS_FINISHED);
  EXPECT_EQ(ToPbScanStatus("Canceled"), v1::SCAN_STATUS_CANCELED);
  EXPECT_FALSE(ToPbScanReport(std::nullopt).has_value());

  ScanReport report;
  // One millisecond short of three seconds: dropping the fraction gives 2, rounding would give 3.
  report.time_spent = absl::Milliseconds(2999);
  ScanReportProject p;
  // The 250 ms tail must print as ".25", with its trailing zero trimmed.
  p.last_update = CommitTime{absl::FromUnixMillis(1700000000250), absl::UTCTimeZone()};
  report.projects.push_back(p);
  auto pb = ToPbScanReport(report);
  EXPECT_EQ(pb->time_spent_in_seconds(), 2u);
  EXPECT_EQ(pb->projects(0).last_update_timestamp(), "2023-11-14T22:13:20.25Z");
}

TEST(ScanPbTest, ProjectsKeepTheirFieldsAndTheCommitOffset) {
  ScanReport report;
  report.project_count = 2;
  // Left at its defaults and put first, so the test sees both the empty timestamp and that the
  // projects keep their order.
  ScanReportProject unknown;
  ScanReportProject old;
  old.name = "old";
  old.path = "/code/old";
  old.primary_programing_language = "Rust";
  old.recognized_programming_languages = {"Rust", "TOML"};
  old.total_reclaimable_bytes = 1024;
  old.reclaimable_items = {
      {.path = "/code/old/target", .reclaimable_bytes = 1024, .kind = "cargo"}};
  // 330 * 60 seconds is +05:30. The instant is 21:34:05 UTC on 1 January 2020, so in the commit's
  // offset it falls on the next day, at 03:04:05.
  old.last_update = CommitTime{absl::FromUnixSeconds(1577914445), absl::FixedTimeZone(330 * 60)};
  old.suggested_reclaim = true;
  report.projects = {unknown, old};

  auto pb = ToPbScanReport(report);
  ASSERT_TRUE(pb.has_value());
  EXPECT_EQ(pb->project_count(), 2u);
  EXPECT_EQ(pb->projects(0).last_update_timestamp(), "");
  const v1::FetchScanReportResponse::Project& p = pb->projects(1);
  EXPECT_EQ(p.name(), "old");
  EXPECT_EQ(p.path(), "/code/old");
  EXPECT_EQ(p.primary_programming_language(), "Rust");
  ASSERT_EQ(p.recognized_programming_languages_size(), 2);
  EXPECT_EQ(p.recognized_programming_languages(1), "TOML");
  EXPECT_EQ(p.reclaimable_bytes(), 1024u);
  ASSERT_EQ(p.reclaimable_items_size(), 1);
  EXPECT_EQ(p.reclaimable_items(0).path(), "/code/old/target");
  EXPECT_EQ(p.reclaimable_items(0).reclaimable_bytes(), 1024u);
  EXPECT_EQ(p.reclaimable_items(0).kind(), "cargo");
  EXPECT_EQ(p.last_update_timestamp(), "2020-01-02T03:04:05+05:30");
  EXPECT_TRUE(p.suggested_reclaim());
}

}  // namespace
}  // namespace orvald::service
