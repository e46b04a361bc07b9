#include "orvald/internal/biz/monitor/traffic_summary.h"

#include <cstdint>
#include <vector>

#include "absl/time/civil_time.h"
#include "common/status.h"
#include "common/truncate.h"
#include "orvald/internal/data/traffic.h"

namespace orvald::monitor {
namespace {

using data::TrafficRecord;
using data::TrafficTable;

// The difference of two totals with two's complement wrap-around, never signed overflow:
// the columns are signed, and a corrupt row must not make the subtraction undefined.
int64_t Minus(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Today's figure for one direction: the growth since the base, or the whole current total
// when the totals fell since then.
uint64_t Since(int64_t last, int64_t base) {
  const int64_t d = Minus(last, base);
  return static_cast<uint64_t>(d < 0 ? last : d);
}

}  // namespace

absl::StatusOr<DailyTrafficBytes> DailyTraffic(const common::ContextPtr& ctx,
                                               data::Client* memory, data::Client* file,
                                               absl::Time now, absl::TimeZone zone) {
  absl::StatusOr<TrafficRecord> last = memory->Newest(ctx, TrafficTable::kNetworkTrafficRecords);
  if (!last.ok()) return common::Annotate("get today's last record", last.status());

  const absl::Time midnight = absl::FromCivil(absl::ToCivilDay(now, zone), zone);
  absl::StatusOr<TrafficRecord> base =
      file->NewestBefore(ctx, TrafficTable::kNetworkTrafficDailyRecords, midnight);
  if (!base.ok()) {
    if (!data::IsNotFound(base.status())) {
      return common::Annotate("get yesterday's last record", base.status());
    }
    // The daemon did not run before today (or its file is new): count from its first copy.
    base = file->Oldest(ctx, TrafficTable::kNetworkTrafficDailyRecords);
    if (!base.ok()) return common::Annotate("get today's first record", base.status());
  }
  return DailyTrafficBytes{.download = Since(last->bytes_recv, base->bytes_recv),
                           .upload = Since(last->bytes_sent, base->bytes_sent)};
}

absl::StatusOr<SpeedBytesPerSecond> NetworkSpeed(const common::ContextPtr& ctx,
                                                 data::Client* memory) {
  absl::StatusOr<std::vector<TrafficRecord>> rows =
      memory->NewestN(ctx, TrafficTable::kNetworkTrafficRecords, 2);
  if (!rows.ok()) return common::Annotate("get lastest 2 record", rows.status());
  if (rows->size() < 2) return SpeedBytesPerSecond{.down = 0, .up = 0};

  const TrafficRecord& newest = (*rows)[0];
  const TrafficRecord& second = (*rows)[1];
  // Two rows with the same time give an infinite or undefined quotient; TruncateToUint64 maps
  // those like any other out-of-range value.
  const double seconds = absl::ToDoubleSeconds(newest.time - second.time);
  return SpeedBytesPerSecond{
      .down = common::TruncateToUint64(
          static_cast<double>(Minus(newest.bytes_recv, second.bytes_recv)) / seconds),
      .up = common::TruncateToUint64(
          static_cast<double>(Minus(newest.bytes_sent, second.bytes_sent)) / seconds)};
}

}  // namespace orvald::monitor
