/*
 * Checks how connections behave when they must wait, stop or fail: table locks in a shared cache,
 * contexts that end a wait or a running query, and SQLite messages returned as statuses. In the
 * lock cases writer_ keeps a transaction open while reader_ counts rows, and the outcome depends
 * on whether the commit or the deadline comes first.
 */
#include "orvald/internal/data/sqlite.h"

#include <memory>
#include <string>
#include <thread>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace orvald::data {
namespace {

// Two connections to one shared-cache database of this test's own, so that table locks
// between them show up as SQLITE_LOCKED_SHAREDCACHE.
class SharedCacheTest : public ::testing::Test {
 protected:
  // The named in-memory database lives only while a connection to it is open, so each test starts
  // without table t and can create it.
  void SetUp() override {
    const std::string uri = "file:sqlite_test?mode=memory&cache=shared";
    for (std::unique_ptr<Connection>* conn : {&writer_, &reader_}) {
      absl::StatusOr<std::unique_ptr<Connection>> opened =
          Connection::Open(uri, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_TRUE(opened.ok()) << opened.status();
      *conn = std::move(*opened);
    }
    ASSERT_TRUE(writer_->Exec("CREATE TABLE t (x integer)").ok());
  }

  // Holds the write lock on t until the transaction ends.
  void LockTable() {
    // A plain BEGIN takes no lock yet; the INSERT does, and keeps it until the transaction ends.
    ASSERT_TRUE(writer_->Exec("BEGIN").ok());
    ASSERT_TRUE(writer_->Exec("INSERT INTO t VALUES (?)", {int64_t{1}}).ok());
  }

  absl::StatusOr<int64_t> Count() {
    int64_t count = -1;
    absl::Status s = reader_->Query("SELECT count(*) FROM t", {}, [&](const Statement& row) {
      count = row.ColumnInt64(0);
      return absl::OkStatus();
    });
    if (!s.ok()) return s;
    return count;
  }

  std::unique_ptr<Connection> writer_;
  std::unique_ptr<Connection> reader_;
};

TEST_F(SharedCacheTest, LockedTableIsWaitedForUntilTheHolderCommits) {
  LockTable();
  // The pause gives Count time to run into the lock. The thread is joined at the end of the test
  // body, before the fixture's connections are destroyed.
  std::jthread committer([this] {
    absl::SleepFor(absl::Milliseconds(50));
    EXPECT_TRUE(writer_->Exec("COMMIT").ok());
  });
  // Without read_uncommitted the row can only be seen once committed.
  const absl::StatusOr<int64_t> count = Count();
  ASSERT_TRUE(count.ok()) << count.status();
  EXPECT_EQ(*count, 1);
}

// Nothing commits while Count waits, so only the deadline can end it.
TEST_F(SharedCacheTest, LockWaitGivesUpAtTheDeadline) {
  LockTable();
  reader_->set_context(
      common::Context::WithTimeout(common::Context::Background(), absl::Milliseconds(50)));
  const absl::StatusOr<int64_t> count = Count();
  EXPECT_EQ(count.status(), absl::DeadlineExceededError("context deadline exceeded"));

  // The withdrawn wait leaves the connection fit for the next statement.
  ASSERT_TRUE(writer_->Exec("COMMIT").ok());
  // An expired context stays done and could interrupt later statements, so it is unbound first.
  reader_->set_context(nullptr);
  EXPECT_EQ(Count().value_or(-1), 1);
}

// OnProgress notices the cancellation during the scan, and LastError then returns the context's
// error in place of SQLite's "interrupted".
TEST(ConnectionTest, RunningStatementStopsWhenTheContextIsCancelled) {
  absl::StatusOr<std::unique_ptr<Connection>> conn =
      Connection::Open("file::memory:", SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.ok()) << conn.status();
  const common::ContextPtr ctx = common::Context::WithCancel(common::Context::Background());
  (*conn)->set_context(ctx);
  std::jthread canceller([ctx] {
    absl::SleepFor(absl::Milliseconds(50));
    ctx->Cancel();
  });
  // Counts for minutes unless interrupted.
  const absl::Status s = (*conn)->Exec(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000000000) "
      "SELECT count(*) FROM c");
  EXPECT_EQ(s, absl::CancelledError("context canceled"));
}

// The first statement fails while being prepared, the second while binding: it has one parameter,
// so the second value has no place.
TEST(ConnectionTest, FailuresCarrySqliteMessage) {
  absl::StatusOr<std::unique_ptr<Connection>> conn =
      Connection::Open("file::memory:", SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.ok()) << conn.status();
  EXPECT_EQ((*conn)->Exec("SELECT * FROM missing"), absl::UnknownError("no such table: missing"));
  EXPECT_EQ((*conn)->Exec("SELECT ?", {int64_t{1}, int64_t{2}}),
            absl::UnknownError("column index out of range"));
  // sqlite3_close refuses while statements remain, so success shows the failed Exec calls
  // finalized theirs.
  EXPECT_TRUE((*conn)->Close().ok());
}

}  // namespace
}  // namespace orvald::data
