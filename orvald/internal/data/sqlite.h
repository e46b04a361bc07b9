#ifndef ORVALD_INTERNAL_DATA_SQLITE_H_
#define ORVALD_INTERNAL_DATA_SQLITE_H_

// Our thin RAII layer over SQLite's C API: a Connection owns one sqlite3 handle, a Statement
// one prepared statement. Failures are absl::Status values with code kUnknown whose text is
// SQLite's own message (sqlite3_errmsg: "no such table: x", "file is not a database").
//
// Every connection runs with extended result codes, a busy timeout (SQLITE_BUSY from other
// processes is waited out) and a progress handler. A connection may be bound to a context
// (set_context): while it is, a statement that is running when the context becomes done is
// interrupted, and every failure met while the context is done is reported as the context's
// own error (kCancelled / kDeadlineExceeded), not as SQLite's "interrupted".
//
// Shared-cache connections ("cache=shared") see table-lock conflicts with each other as
// SQLITE_LOCKED_SHAREDCACHE, which the busy timeout does not cover. Prepare and Step wait for
// them with sqlite3_unlock_notify and retry, for as long as the bound context is not done;
// when SQLite reports that waiting would deadlock, the call fails with its message ("database
// is deadlocked") and the caller must end its transaction.
//
// A Connection, and the statements prepared on it, must be used by one thread at a time
// (connections are opened in SQLite's multi-thread mode). Statements must be destroyed
// before their connection.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "common/context.h"

namespace orvald::data {

class Connection;

// A bound parameter: an integer or a text.
using Value = std::variant<int64_t, std::string>;

// `values` as the statement log shows them: "[]", "[0 0001-01-01 00:00:00+00:00]".
std::string ValuesText(const std::vector<Value>& values);

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();  // finalizes

  // Parameters count from 1, as in SQLite.
  absl::Status BindInt64(int index, int64_t value);
  absl::Status BindText(int index, absl::string_view value);
  // Binds `values` to parameters 1..n.
  absl::Status BindAll(const std::vector<Value>& values);

  // Runs to the next row: true when a row is ready for the Column calls, false when the
  // statement has finished.
  absl::StatusOr<bool> Step();

  // Columns of the current row count from 0. NULL reads as 0 and "".
  int64_t ColumnInt64(int column) const;
  std::string ColumnText(int column) const;

 private:
  friend class Connection;
  Statement(Connection* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}

  Connection* conn_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens `uri` (a "file:" URI) with `flags` | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX.
  static absl::StatusOr<std::unique_ptr<Connection>> Open(const std::string& uri, int flags);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();  // closes the handle if Close() did not

  // REQUIRES: not closed.
  absl::StatusOr<Statement> Prepare(absl::string_view sql);

  // Prepares `sql`, binds `args` and steps it to the end, handing every row to `on_row`; the
  // first failure, of SQLite or of `on_row`, ends the statement and is returned.
  absl::Status Query(absl::string_view sql, const std::vector<Value>& args,
                     const std::function<absl::Status(const Statement& row)>& on_row);

  // Query without rows to look at (any rows are skipped).
  absl::Status Exec(absl::string_view sql, const std::vector<Value>& args = {});

  // Rows changed by the latest INSERT, UPDATE or DELETE (sqlite3_changes64).
  int64_t Changes() const;

  // Binds the statements run from now on to `ctx` (nullptr: to nothing).
  void set_context(common::ContextPtr ctx) { ctx_ = std::move(ctx); }

  // Closes the handle (sqlite3_close). On failure the handle stays open, and the destructor
  // lets SQLite close it once its last statement is gone.
  absl::Status Close();

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}

  // The failure just reported on this connection: the context's error when it is done,
  // otherwise SQLite's message.
  absl::Status LastError() const;

  // After SQLITE_LOCKED_SHAREDCACHE: waits until the connection holding the lock finishes
  // its transaction, or until the bound context is done.
  absl::Status WaitForUnlock();

  static int OnProgress(void* self);
  static void OnUnlock(void** selves, int count);

  sqlite3* db_;
  common::ContextPtr ctx_;

  // Set by OnUnlock, which SQLite calls from the thread that released the lock.
  std::mutex mu_;
  std::condition_variable unlocked_cv_;
  bool unlocked_ = false;  // guarded by mu_
};

}  // namespace orvald::data

#endif  // ORVALD_INTERNAL_DATA_SQLITE_H_
