/*
 * Runs the traffic queries on SQLite through a pool of reusable connections. A query builds its
 * SQL and passes a callback to Run, which borrows a connection from Acquire, ties it to the
 * caller's context while the callback runs, and hands it back through Release. The idle list, the
 * open count and the closed flag are shared under one mutex; a condition variable wakes waiting
 * queries when a connection or a free slot turns up, or when the client closes.
 */
#include "orvald/internal/data/client.h"

#include <sqlite3.h>

#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "common/status.h"
#include "orvald/internal/data/context_wait.h"
#include "orvald/internal/data/time_text.h"

namespace orvald::data {
namespace {

// Whether the URI's query asks for foreign keys ("_fk=1"). SQLite passes over query
// parameters it does not know, so this one is ours to act on.
bool WantsForeignKeys(absl::string_view uri) {
  const size_t query = uri.find('?');
  if (query == absl::string_view::npos) return false;
  absl::string_view params = uri.substr(query + 1);
  // Drops a URI fragment; without a '#', find gives npos and the whole query is kept.
  params = params.substr(0, params.find('#'));
  for (absl::string_view param : absl::StrSplit(params, '&')) {
    // The match is exact, so "_fk=0" and "_fk=true" both leave enforcement off.
    if (param == "_fk=1") return true;
  }
  return false;
}

}  // namespace

Client::Client(std::string uri, absl::TimeZone zone, bool foreign_keys)
    : uri_(std::move(uri)), zone_(zone), foreign_keys_(foreign_keys) {}

Client::~Client() = default;

absl::StatusOr<std::unique_ptr<Client>> Client::Open(const std::string& uri, absl::TimeZone zone) {
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<Client> client(new Client(uri, zone, WantsForeignKeys(uri)));
  // SQLite opens a file lazily: only the first read finds out that it holds no database.
  // The connection stays in the pool for good (see the class comment).
  absl::Status s = client->WithConnection(
      [](Connection& conn) { return conn.Exec("SELECT count(*) FROM sqlite_master"); });
  if (!s.ok()) return s;
  return client;
}

absl::StatusOr<std::unique_ptr<Connection>> Client::OpenConnection() const {
  absl::StatusOr<std::unique_ptr<Connection>> conn =
      Connection::Open(uri_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Hands back a failed open as it is, and likewise a connection that needs no setting.
  if (!conn.ok() || !foreign_keys_) return conn;
  // The setting belongs to the connection, not to the database, so every connection asks.
  if (absl::Status s = (*conn)->Exec("PRAGMA foreign_keys = ON"); !s.ok()) return s;
  return conn;
}

// Hands out an idle connection, or claims a slot and opens a new one. The caller owns the result
// and must give it back through Release, or its slot stays taken.
absl::StatusOr<std::unique_ptr<Connection>> Client::Acquire(const common::Context* ctx) {
  {
    std::unique_lock lock(mu_);
    const bool ready = WaitUnlessDone(lock, released_, ctx, [this] {
      return closed_ || !idle_.empty() || open_ < kMaxConnections;
    });
    if (!ready) return ctx->Err();
    // Tested before the idle list, because the wait also ends when the client closes.
    if (closed_) return common::Error("data: database is closed");
    if (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      return conn;
    }
    // The slot is claimed under the lock but the connection is opened outside it, so a slow open
    // does not block other queries. Counting first keeps the limit: with 3 open and two callers
    // arriving, one makes it 4 and the other waits.
    ++open_;
  }
  absl::StatusOr<std::unique_ptr<Connection>> conn = OpenConnection();
  if (!conn.ok()) {
    std::lock_guard lock(mu_);
    // The claimed slot goes back, and one waiter is woken to try opening in its turn.
    --open_;
    released_.notify_one();
  }
  return conn;
}

void Client::Release(std::unique_ptr<Connection> conn) {
  std::lock_guard lock(mu_);
  // Close subtracts just the connections that were idle, so one that was in use is counted off
  // here.
  if (closed_) {
    // Close ran while this query did, against the contract; the connection just goes.
    --open_;
    return;
  }
  idle_.push_back(std::move(conn));
  released_.notify_one();
}

absl::Status Client::Run(const common::ContextPtr& ctx,
                         const std::function<absl::Status(Connection&)>& fn) {
  // Checked before the pool is touched, so a done context runs nothing even when a connection is
  // idle.
  if (ctx->Done()) return ctx->Err();
  absl::StatusOr<std::unique_ptr<Connection>> conn = Acquire(ctx.get());
  if (!conn.ok()) return conn.status();
  (*conn)->set_context(ctx);
  // `fn` holds this connection until it returns. If it calls the client again, that call needs a
  // second connection, and with the pool exhausted it waits while still holding the first.
  absl::Status s = fn(**conn);
  (*conn)->set_context(nullptr);
  // The context is already detached here, so an idle connection does not keep a finished query's
  // context.
  Release(std::move(*conn));
  return s;
}

absl::Status Client::WithConnection(const std::function<absl::Status(Connection&)>& fn) {
  return Run(common::Context::Background(), fn);
}

absl::StatusOr<std::vector<TrafficRecord>> Client::Select(const common::ContextPtr& ctx,
                                                          TrafficTable table,
                                                          absl::string_view clause,
                                                          std::vector<Value> args) {
  // `clause` becomes part of the SQL text, so callers pass fixed strings and put values in `args`.
  // The column order must match the indexes read below.
  const std::string sql =
      absl::StrCat("SELECT id, bytes_recv, bytes_sent, time FROM ", TableName(table), " ", clause);
  std::vector<TrafficRecord> records;
  absl::Status s = Run(ctx, [&](Connection& conn) {
    return conn.Query(sql, args, [&](const Statement& row) -> absl::Status {
      absl::StatusOr<absl::Time> time = ParseTimeText(row.ColumnText(3));
      if (!time.ok()) return time.status();
      records.push_back({row.ColumnInt64(0), row.ColumnInt64(1), row.ColumnInt64(2), *time});
      return absl::OkStatus();
    });
  });
  // Rows collected before a failure are dropped with it.
  if (!s.ok()) return s;
  return records;
}

absl::StatusOr<TrafficRecord> Client::SelectOne(const common::ContextPtr& ctx, TrafficTable table,
                                                absl::string_view clause, std::vector<Value> args) {
  // Reads whatever rows the clause yields, hence the LIMIT 1 in the callers' clauses.
  absl::StatusOr<std::vector<TrafficRecord>> records = Select(ctx, table, clause, std::move(args));
  if (!records.ok()) return records.status();
  if (records->empty()) return NotFoundError(table);
  return records->front();
}

absl::Status Client::Insert(const common::ContextPtr& ctx, TrafficTable table,
                            const TrafficRecord& record) {
  const std::string sql = absl::StrCat("INSERT INTO ", TableName(table),
                                       " (bytes_recv, bytes_sent, time) VALUES (?, ?, ?)");
  return Run(ctx, [&](Connection& conn) {
    return conn.Exec(sql,
                     {record.bytes_recv, record.bytes_sent, FormatTimeText(record.time, zone_)});
  });
}

absl::StatusOr<TrafficRecord> Client::Newest(const common::ContextPtr& ctx, TrafficTable table) {
  return SelectOne(ctx, table, "ORDER BY id DESC LIMIT 1", {});
}

absl::StatusOr<TrafficRecord> Client::NewestBefore(const common::ContextPtr& ctx,
                                                   TrafficTable table, absl::Time before) {
  // Stored times are text, so the bound is formatted in the same zone to compare like with like. A
  // row exactly at `before` does not match.
  return SelectOne(ctx, table, "WHERE time < ? ORDER BY time DESC LIMIT 1",
                   {FormatTimeText(before, zone_)});
}

absl::StatusOr<TrafficRecord> Client::Oldest(const common::ContextPtr& ctx, TrafficTable table) {
  return SelectOne(ctx, table, "ORDER BY time ASC LIMIT 1", {});
}

absl::StatusOr<std::vector<TrafficRecord>> Client::NewestN(const common::ContextPtr& ctx,
                                                           TrafficTable table, int limit) {
  // SQLite takes a negative LIMIT as no limit, so `limit` bounds the answer only from zero up.
  return Select(ctx, table, "ORDER BY id DESC LIMIT ?", {int64_t{limit}});
}

absl::StatusOr<int64_t> Client::DeleteBefore(const common::ContextPtr& ctx, TrafficTable table,
                                             absl::Time before) {
  const std::string sql = absl::StrCat("DELETE FROM ", TableName(table), " WHERE time < ?");
  int64_t deleted = 0;
  absl::Status s = Run(ctx, [&](Connection& conn) {
    absl::Status exec = conn.Exec(sql, {FormatTimeText(before, zone_)});
    // The change count belongs to the connection, so it is read before Run gives the connection to
    // another query.
    deleted = conn.Changes();
    return exec;
  });
  if (!s.ok()) return s;
  return deleted;
}

absl::Status Client::Close() {
  std::vector<std::unique_ptr<Connection>> conns;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // Idle connections are moved out under the lock and closed after it is released. `open_` then
    // counts those still in use, and a second Close finds nothing to do and returns OK.
    conns.swap(idle_);
    open_ -= static_cast<int>(conns.size());
  }
  // Waiters for a connection learn that there will be none.
  released_.notify_all();
  absl::Status first;
  for (const std::unique_ptr<Connection>& conn : conns) {
    absl::Status s = conn->Close();
    // A failure does not stop the loop; the remaining connections are still closed.
    if (first.ok()) first = s;
  }
  return first;
}

}  // namespace orvald::data
