#ifndef ORVALD_INTERNAL_DATA_CLIENT_H_
#define ORVALD_INTERNAL_DATA_CLIENT_H_

// Client: one SQLite database opened by URI, with the traffic queries the network traffic
// service and the Monitor calls run on it.
//
// Every query is bound to a context: one that is already done runs nothing, and one that
// becomes done interrupts the running statement; the error is then the context's own
// (kCancelled "context canceled" or kDeadlineExceeded "context deadline exceeded"). Other
// failures carry SQLite's own message. Values travel as bound parameters only. Times are
// written as text in the client's zone (time_text.h), so the text order of `time` is the time
// order as long as the zone's offset does not change.
//
// A Client keeps a small pool of connections (up to kMaxConnections, opened when needed and
// kept for reuse) and is safe for use by any number of threads at once; a query that finds
// every connection busy waits for one, for as long as its context allows. The connection
// opened by Open stays open until Close, which keeps a shared in-memory database alive for as
// long as the client is. Close() must not run concurrently with a query.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "common/context.h"
#include "orvald/internal/data/sqlite.h"
#include "orvald/internal/data/traffic.h"

namespace orvald::data {

class Client {
 public:
  // Opens the database `uri` ("file:/x/orvald.db?cache=shared&_fk=1",
  // "file::memory:?cache=shared&_fk=1") and checks that it can be read; "_fk=1" turns
  // foreign-key enforcement on for every connection. Times are written in `zone`.
  static absl::StatusOr<std::unique_ptr<Client>> Open(const std::string& uri,
                                                      absl::TimeZone zone);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  static constexpr int kMaxConnections = 4;

  // Runs `fn` on one connection of the pool, for work the queries below do not cover (the
  // schema migration).
  absl::Status WithConnection(const std::function<absl::Status(Connection&)>& fn);

  // Inserts one row; `record.id` is ignored (the database assigns it).
  absl::Status Insert(const common::ContextPtr& ctx, TrafficTable table,
                      const TrafficRecord& record);

  // The row written last (ORDER BY id DESC LIMIT 1); not found on an empty table. By id, not
  // by time: the time texts carry the zone's offset of when they were written, so across an
  // autumn clock change "02:59:59.5+02:00" sorts above the later "02:30:00+01:00". Rows are
  // written in time order, and the database gives every row a higher id than the last.
  absl::StatusOr<TrafficRecord> Newest(const common::ContextPtr& ctx, TrafficTable table);

  // The latest row whose time is earlier than `before`; not found when there is none.
  absl::StatusOr<TrafficRecord> NewestBefore(const common::ContextPtr& ctx, TrafficTable table,
                                             absl::Time before);

  // The row with the earliest time (ORDER BY time ASC LIMIT 1); not found on an empty table.
  absl::StatusOr<TrafficRecord> Oldest(const common::ContextPtr& ctx, TrafficTable table);

  // Up to `limit` rows, the last written first (by id, as Newest); an empty table gives an
  // empty list, not an error.
  absl::StatusOr<std::vector<TrafficRecord>> NewestN(const common::ContextPtr& ctx,
                                                     TrafficTable table, int limit);

  // Deletes every row whose time is earlier than `before`; returns how many went.
  absl::StatusOr<int64_t> DeleteBefore(const common::ContextPtr& ctx, TrafficTable table,
                                       absl::Time before);

  // Closes every connection; the first failure is returned. Queries after Close fail with
  // "data: database is closed".
  absl::Status Close();

 private:
  Client(std::string uri, absl::TimeZone zone, bool foreign_keys);

  // The one path of every query: runs `fn` on a pooled connection bound to `ctx` (see the
  // contract above for what a done context does).
  absl::Status Run(const common::ContextPtr& ctx,
                   const std::function<absl::Status(Connection&)>& fn);

  // The rows of "SELECT <columns> FROM <table> <clause>", `args` bound to the clause.
  absl::StatusOr<std::vector<TrafficRecord>> Select(const common::ContextPtr& ctx,
                                                    TrafficTable table, absl::string_view clause,
                                                    std::vector<Value> args);
  // The first of them; not found when there is none.
  absl::StatusOr<TrafficRecord> SelectOne(const common::ContextPtr& ctx, TrafficTable table,
                                          absl::string_view clause, std::vector<Value> args);

  absl::StatusOr<std::unique_ptr<Connection>> Acquire(const common::Context* ctx);
  void Release(std::unique_ptr<Connection> conn);
  absl::StatusOr<std::unique_ptr<Connection>> OpenConnection() const;

  const std::string uri_;
  const absl::TimeZone zone_;
  const bool foreign_keys_;

  std::mutex mu_;
  std::condition_variable released_;
  std::vector<std::unique_ptr<Connection>> idle_;  // guarded by mu_
  int open_ = 0;                                   // guarded by mu_; idle or in use
  bool closed_ = false;                            // guarded by mu_
};

}  // namespace orvald::data

#endif  // ORVALD_INTERNAL_DATA_CLIENT_H_
