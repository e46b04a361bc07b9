/*
 * Exercises the client on real SQLite databases: which rows the queries pick, cancellation, an
 * exhausted pool, URI options, failures and concurrent use. The fixture opens a client and
 * migrates its database through the client's own pool, while the tests about opening call
 * Client::Open directly. Parameters repeat the query tests for each traffic table and the
 * concurrency test for a file and an in-memory database.
 */
#include "orvald/internal/data/client.h"

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"
#include "orvald/internal/data/schema.h"

namespace orvald::data {
namespace {

using TT = TrafficTable;

// Times whole to the microsecond, so that what comes back can be compared exactly.
absl::Time HoursAgo(absl::Time now, int hours) {
  // ToUnixMicros rounds down, so a clock reading of 12.3456789 s counts as 12.345678 s before the
  // hours come off.
  return absl::FromUnixMicros(absl::ToUnixMicros(now)) - absl::Hours(hours);
}

common::ContextPtr Bg() { return common::Context::Background(); }

// A client on a migrated database of its own: a file in a temporary folder, or a shared
// in-memory database that only this test names.
class ClientFixture : public ::testing::Test {
 protected:
  // Returns null when opening fails, since gtest's fatal assertions work only in functions
  // returning void; callers therefore start with ASSERT_NE. A failed migration is recorded as a
  // test failure, but the client is still returned.
  std::unique_ptr<Client> Open(const std::string& uri, absl::TimeZone zone = absl::UTCTimeZone()) {
    absl::StatusOr<std::unique_ptr<Client>> client = Client::Open(uri, zone);
    EXPECT_TRUE(client.ok()) << client.status();
    if (!client.ok()) return nullptr;
    const absl::Status migrated = (*client)->WithConnection(
        [](Connection& conn) { return Migrate(conn, TrafficSchema(), [](absl::string_view) {}); });
    EXPECT_TRUE(migrated.ok()) << migrated;
    return std::move(*client);
  }
  std::unique_ptr<Client> OpenFile(absl::TimeZone zone = absl::UTCTimeZone()) {
    // The path is fixed within a test, so a second call reopens the same file with the rows
    // already in it.
    return Open("file:" + tree_.Path("orvald.db") + "?cache=shared&_fk=1", zone);
  }

  // A fixture member outlives the clients local to a test body, so they are gone before the folder
  // object is destroyed.
  common::testing::TempTree tree_;
};

class ClientTest : public ClientFixture, public ::testing::WithParamInterface<TT> {};

TEST_P(ClientTest, QueriesFindTheRightRows) {
  // Not UTC, so that the zone's texts are what gets compared and read back.
  std::unique_ptr<Client> client = OpenFile(absl::FixedTimeZone(8 * 3600));
  ASSERT_NE(client, nullptr);
  const TT table = GetParam();
  const absl::Time now = absl::Now();
  // Out of time order, so that the order of the answers is the queries' own: by time, except
  // for the newest rows, which are the last written.
  for (const TrafficRecord& r :
       {TrafficRecord{0, 3, 30, HoursAgo(now, 3)}, TrafficRecord{0, 5, 50, HoursAgo(now, 5)},
        TrafficRecord{0, 1, 10, HoursAgo(now, 1)}}) {
    // Ids follow the order of insertion: 1 for the row three hours old, 2 for five hours, 3 for
    // one hour. bytes_recv repeats the age in hours, which lets the checks below name a row by it.
    ASSERT_TRUE(client->Insert(Bg(), table, r).ok());
  }
  // Reduces rows to their bytes_recv, so that one comparison checks both which rows came back and
  // their order.
  auto recv = [](const std::vector<TrafficRecord>& rs) {
    std::vector<int64_t> out;
    for (const TrafficRecord& r : rs) out.push_back(r.bytes_recv);
    return out;
  };

  const absl::StatusOr<TrafficRecord> newest = client->Newest(Bg(), table);
  ASSERT_TRUE(newest.ok()) << newest.status();
  EXPECT_EQ(newest->id, 3);
  EXPECT_EQ(newest->bytes_recv, 1);
  EXPECT_EQ(newest->bytes_sent, 10);
  EXPECT_EQ(newest->time, HoursAgo(now, 1));
  EXPECT_EQ(client->Oldest(Bg(), table)->bytes_recv, 5);
  EXPECT_EQ(client->NewestBefore(Bg(), table, HoursAgo(now, 2))->bytes_recv, 3);
  // The bound is exclusive: asking for rows before the three-hour row's own time skips it and
  // finds the five-hour one.
  EXPECT_EQ(client->NewestBefore(Bg(), table, HoursAgo(now, 3))->bytes_recv, 5);
  EXPECT_TRUE(data::IsNotFound(client->NewestBefore(Bg(), table, HoursAgo(now, 5)).status()));
  // By id the last two rows are 1 and 5; ordering by time would have given 1 and 3.
  EXPECT_EQ(recv(*client->NewestN(Bg(), table, 2)), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(recv(*client->NewestN(Bg(), table, 10)), (std::vector<int64_t>{1, 5, 3}));

  // Of the ages 1, 3 and 5 only 5 lies beyond four hours. With value_or(-1) an error shows up as a
  // wrong count instead of ending the test program.
  EXPECT_EQ(client->DeleteBefore(Bg(), table, HoursAgo(now, 4)).value_or(-1), 1);
  EXPECT_EQ(recv(*client->NewestN(Bg(), table, 10)), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(client->DeleteBefore(Bg(), table, HoursAgo(now, 4)).value_or(-1), 0);
  EXPECT_TRUE(client->Close().ok());
}

TEST_P(ClientTest, NewestRowsAreTheLastWrittenAcrossAnOffsetChange) {
  // The autumn change: half a second before 03:00 summer time, then half an hour later in
  // winter time. As texts, "02:59:59.5+02:00" sorts above "02:30:00+01:00".
  const TT table = GetParam();
  // 00:59:59.5 UTC reads 02:59:59.5 at +02:00.
  const absl::Time summer = absl::FromCivil(absl::CivilSecond(2026, 10, 25, 0, 59, 59),
                                            absl::UTCTimeZone()) + absl::Milliseconds(500);
  // Adding 0.5 s and 30 minutes gives 01:30:00 UTC, which reads 02:30:00 at +01:00: later in time,
  // yet smaller as text.
  const absl::Time winter = summer + absl::Milliseconds(500) + absl::Minutes(30);
  // A client's zone is fixed when it is opened, so the offset change is played by two clients, one
  // after the other, on the same file.
  std::unique_ptr<Client> before = OpenFile(absl::FixedTimeZone(2 * 3600));
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(before->Insert(Bg(), table, {0, 1, 10, summer}).ok());
  ASSERT_TRUE(before->Close().ok());
  std::unique_ptr<Client> after = OpenFile(absl::FixedTimeZone(3600));
  ASSERT_NE(after, nullptr);
  ASSERT_TRUE(after->Insert(Bg(), table, {0, 2, 20, winter}).ok());

  const absl::StatusOr<TrafficRecord> newest = after->Newest(Bg(), table);
  ASSERT_TRUE(newest.ok()) << newest.status();
  // Row 2 is the winter one. Ordering by the time text would have returned row 1.
  EXPECT_EQ(newest->bytes_recv, 2);
  EXPECT_EQ(newest->time, winter);
  const absl::StatusOr<std::vector<TrafficRecord>> two = after->NewestN(Bg(), table, 2);
  ASSERT_TRUE(two.ok()) << two.status();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].time, winter);
  EXPECT_EQ((*two)[1].time, summer);
  EXPECT_TRUE(after->Close().ok());
}

TEST_P(ClientTest, EmptyTableIsNotFoundForOneRowAndEmptyForMany) {
  std::unique_ptr<Client> client = OpenFile();
  ASSERT_NE(client, nullptr);
  const TT table = GetParam();
  // The message names the record in the singular and differs per table, so the equality checks
  // below also show that the right table was asked.
  const std::string text = table == TT::kNetworkTrafficRecords
                               ? "data: network_traffic_record not found"
                               : "data: network_traffic_daily_record not found";
  EXPECT_EQ(client->Newest(Bg(), table).status(), absl::NotFoundError(text));
  EXPECT_EQ(client->Oldest(Bg(), table).status(), absl::NotFoundError(text));
  EXPECT_TRUE(data::IsNotFound(client->NewestBefore(Bg(), table, absl::Now()).status()));
  // For a list, no rows is a valid answer, so the status must be OK here.
  const absl::StatusOr<std::vector<TrafficRecord>> many = client->NewestN(Bg(), table, 5);
  ASSERT_TRUE(many.ok()) << many.status();
  EXPECT_TRUE(many->empty());
}

// Names the instances after their tables, so a failing test tells which table it ran on.
INSTANTIATE_TEST_SUITE_P(Tables, ClientTest,
                         ::testing::Values(TT::kNetworkTrafficRecords,
                                           TT::kNetworkTrafficDailyRecords),
                         [](const auto& info) { return std::string(TableName(info.param)); });

class ClientBehaviourTest : public ClientFixture {};

TEST_F(ClientBehaviourTest, DoneContextRunsNothing) {
  std::unique_ptr<Client> client = OpenFile();
  ASSERT_NE(client, nullptr);
  const common::ContextPtr cancelled = common::Context::WithCancel(Bg());
  cancelled->Cancel();
  // A deadline of now has already been reached when the first query looks at it.
  const common::ContextPtr expired = common::Context::WithDeadline(Bg(), absl::Now());
  const TrafficRecord r{0, 1, 1, absl::Now()};
  const TT table = TT::kNetworkTrafficRecords;

  EXPECT_EQ(client->Insert(cancelled, table, r), absl::CancelledError("context canceled"));
  EXPECT_EQ(client->Insert(expired, table, r),
            absl::DeadlineExceededError("context deadline exceeded"));
  EXPECT_EQ(client->Newest(cancelled, table).status().code(), absl::StatusCode::kCancelled);
  EXPECT_EQ(client->DeleteBefore(expired, table, absl::Now()).status().code(),
            absl::StatusCode::kDeadlineExceeded);
  // Still not found, which shows that neither refused Insert left a row behind.
  EXPECT_TRUE(data::IsNotFound(client->Newest(Bg(), table).status()));
}

TEST_F(ClientBehaviourTest, QueryWaitsForAFreeConnectionUntilItsDeadline) {
  std::unique_ptr<Client> client = OpenFile();
  ASSERT_NE(client, nullptr);
  // Counted down inside the callbacks, so wait() returns only once each pool connection is held by
  // a thread.
  std::latch busy(Client::kMaxConnections);
  std::latch release(1);
  // Declared after the latches so that it is destroyed first: the jthreads join while the latches
  // they use still exist.
  std::vector<std::jthread> holders;
  for (int i = 0; i < Client::kMaxConnections; ++i) {
    holders.emplace_back([&] {
      EXPECT_TRUE(client
                      ->WithConnection([&](Connection&) {
                        busy.count_down();
                        release.wait();
                        return absl::OkStatus();
                      })
                      .ok());
    });
  }
  busy.wait();
  // No connection comes free during these 50 ms, so the query can end only by its deadline.
  const common::ContextPtr ctx = common::Context::WithTimeout(Bg(), absl::Milliseconds(50));
  EXPECT_EQ(client->Newest(ctx, TT::kNetworkTrafficRecords).status(),
            absl::DeadlineExceededError("context deadline exceeded"));
  release.count_down();
  // Clearing the vector joins the threads, so their connections are back in the pool before the
  // next query.
  holders.clear();
  EXPECT_TRUE(data::IsNotFound(client->Newest(Bg(), TT::kNetworkTrafficRecords).status()));
}

TEST_F(ClientBehaviourTest, ForeignKeysFollowTheUri) {
  // The three cases open the same file, the enforcing one first, so the later zeros also show that
  // the setting is not stored in the database.
  for (const auto& [query, want] :
       {std::pair{"?cache=shared&_fk=1", 1}, std::pair{"", 0}, std::pair{"?_fk=0", 0}}) {
    absl::StatusOr<std::unique_ptr<Client>> client =
        Client::Open("file:" + tree_.Path("fk.db") + query, absl::UTCTimeZone());
    ASSERT_TRUE(client.ok()) << client.status();
    int64_t on = -1;
    ASSERT_TRUE((*client)
                    ->WithConnection([&](Connection& conn) {
                      return conn.Query("PRAGMA foreign_keys", {}, [&](const Statement& row) {
                        on = row.ColumnInt64(0);
                        return absl::OkStatus();
                      });
                    })
                    .ok());
    EXPECT_EQ(on, want) << query;
  }
}

TEST_F(ClientBehaviourTest, OpenFailuresCarrySqliteMessage) {
  // SQLite opens this file without complaint; the error comes from the first read, which Open
  // makes itself.
  tree_.Text("junk.db", "this is not a database file, only text");
  EXPECT_EQ(Client::Open("file:" + tree_.Path("junk.db"), absl::UTCTimeZone()).status(),
            absl::UnknownError("file is not a database"));
  // SQLite creates a missing file but not a missing folder, so this open fails.
  EXPECT_EQ(Client::Open("file:" + tree_.Path("missing/x.db"), absl::UTCTimeZone()).status(),
            absl::UnknownError("unable to open database file"));
}

TEST_F(ClientBehaviourTest, QueriesAfterCloseFail) {
  std::unique_ptr<Client> client = OpenFile();
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Close().ok());
  EXPECT_EQ(client->Newest(Bg(), TT::kNetworkTrafficRecords).status(),
            absl::UnknownError("data: database is closed"));
  // Goes through the same Acquire, so it is refused although its callback would have succeeded.
  EXPECT_FALSE(client->WithConnection([](Connection&) { return absl::OkStatus(); }).ok());
}

// Many threads writing and reading at once: shared-cache table locks are waited for, not
// returned as errors. Runs under ThreadSanitizer too.
class ConcurrencyTest : public ClientFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ConcurrencyTest, ThreadsInsertAndReadWithoutErrors) {
  const bool in_memory = GetParam();
  // The name together with cache=shared lets the pool's connections see one in-memory database; a
  // private one per connection would lack the migrated tables.
  std::unique_ptr<Client> client =
      in_memory ? Open("file:client_concurrency?mode=memory&cache=shared&_fk=1") : OpenFile();
  ASSERT_NE(client, nullptr);
  // Twice Client::kMaxConnections, so threads compete for connections as well as for table locks.
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  const TT table = TT::kNetworkTrafficRecords;
  {
    // The inner scope joins the threads at its end, so the rows are counted after the last write.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          const TrafficRecord r{0, t, i, absl::Now()};
          EXPECT_TRUE(client->Insert(Bg(), table, r).ok());
          // Cannot be not found: this thread has just inserted a row, and the deletes below remove
          // none.
          EXPECT_TRUE(client->Newest(Bg(), table).ok());
          EXPECT_TRUE(client->NewestN(Bg(), table, 10).ok());
          // Runs in rounds 0, 5, 10, 15 and 20. No row is older than 1970, so the delete adds
          // another writer without changing the final count.
          if (i % 5 == 0) {
            EXPECT_TRUE(client->DeleteBefore(Bg(), table, absl::UnixEpoch()).ok());
          }
        }
      });
    }
  }
  // Asks for 201 rows where 8 * 25 = 200 are expected, so a surplus row would show up too.
  const absl::StatusOr<std::vector<TrafficRecord>> all =
      client->NewestN(Bg(), table, kThreads * kRounds + 1);
  ASSERT_TRUE(all.ok()) << all.status();
  EXPECT_EQ(all->size(), size_t{kThreads * kRounds});
  EXPECT_TRUE(client->Close().ok());
}

INSTANTIATE_TEST_SUITE_P(Databases, ConcurrencyTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InMemory" : "File"; });

}  // namespace
}  // namespace orvald::data
