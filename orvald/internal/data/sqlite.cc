#include "orvald/internal/data/sqlite.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "common/status.h"
#include "orvald/internal/data/context_wait.h"

namespace orvald::data {
namespace {

// SQLITE_BUSY only comes from other processes holding the file (our own connections share one
// cache); a few seconds is plenty for a short write of theirs to finish.
constexpr int kBusyTimeoutMs = 5000;

// How many virtual machine instructions run between two looks at the bound context: often
// enough that a cancelled scan stops at once, rarely enough to cost nothing measurable.
constexpr int kProgressInstructions = 1000;

}  // namespace

std::string ValuesText(const std::vector<Value>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += " ";
    if (const auto* n = std::get_if<int64_t>(&values[i])) {
      absl::StrAppend(&out, *n);
    } else {
      out += std::get<std::string>(values[i]);
    }
  }
  return out + "]";
}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

absl::Status Statement::BindInt64(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return conn_->LastError();
  return absl::OkStatus();
}

absl::Status Statement::BindText(int index, absl::string_view value) {
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return conn_->LastError();
  }
  return absl::OkStatus();
}

absl::Status Statement::BindAll(const std::vector<Value>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    absl::Status s = std::holds_alternative<int64_t>(values[i])
                         ? BindInt64(index, std::get<int64_t>(values[i]))
                         : BindText(index, std::get<std::string>(values[i]));
    if (!s.ok()) return s;
  }
  return absl::OkStatus();
}

absl::StatusOr<bool> Statement::Step() {
  while (true) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_LOCKED_SHAREDCACHE) return conn_->LastError();
    // Table locks are taken when a statement starts, so no row has been handed out yet and
    // running it again from the top repeats nothing.
    if (absl::Status s = conn_->WaitForUnlock(); !s.ok()) return s;
    sqlite3_reset(stmt_);
  }
}

int64_t Statement::ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::ColumnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return "";
  return std::string(text, sqlite3_column_bytes(stmt_, column));
}

absl::StatusOr<std::unique_ptr<Connection>> Connection::Open(const std::string& uri, int flags) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (db == nullptr) return common::Error(sqlite3_errstr(rc));
  // From here the handle is ours to close, also when the open failed.
  std::unique_ptr<Connection> conn(new Connection(db));
  if (rc != SQLITE_OK) return common::Error(sqlite3_errmsg(db));
  // Extended codes let Prepare and Step tell a shared-cache table lock
  // (SQLITE_LOCKED_SHAREDCACHE), which is worth waiting for, from other SQLITE_LOCKED cases.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_progress_handler(db, kProgressInstructions, &Connection::OnProgress, conn.get());
  return conn;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

absl::StatusOr<Statement> Connection::Prepare(absl::string_view sql) {
  while (true) {
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc == SQLITE_OK) return Statement(this, stmt);
    // Preparing reads the schema, whose table another connection of the cache may hold.
    if (rc != SQLITE_LOCKED_SHAREDCACHE) return LastError();
    if (absl::Status s = WaitForUnlock(); !s.ok()) return s;
  }
}

absl::Status Connection::Query(absl::string_view sql, const std::vector<Value>& args,
                               const std::function<absl::Status(const Statement& row)>& on_row) {
  absl::StatusOr<Statement> stmt = Prepare(sql);
  if (!stmt.ok()) return stmt.status();
  if (absl::Status s = stmt->BindAll(args); !s.ok()) return s;
  while (true) {
    absl::StatusOr<bool> row = stmt->Step();
    if (!row.ok()) return row.status();
    if (!*row) return absl::OkStatus();
    if (on_row) {
      if (absl::Status s = on_row(*stmt); !s.ok()) return s;
    }
  }
}

absl::Status Connection::Exec(absl::string_view sql, const std::vector<Value>& args) {
  return Query(sql, args, nullptr);
}

int64_t Connection::Changes() const { return sqlite3_changes64(db_); }

absl::Status Connection::Close() {
  if (db_ == nullptr) return absl::OkStatus();
  if (sqlite3_close(db_) != SQLITE_OK) return common::Error(sqlite3_errmsg(db_));
  db_ = nullptr;
  return absl::OkStatus();
}

absl::Status Connection::LastError() const {
  // An interrupted statement says only "interrupted"; the caller wants to know why.
  if (ctx_ != nullptr && ctx_->Done()) return ctx_->Err();
  return common::Error(sqlite3_errmsg(db_));
}

absl::Status Connection::WaitForUnlock() {
  {
    std::lock_guard lock(mu_);
    unlocked_ = false;
  }
  // When the holder has finished already, SQLite calls OnUnlock right here, before the wait.
  if (sqlite3_unlock_notify(db_, &Connection::OnUnlock, this) != SQLITE_OK) {
    return LastError();  // "database is deadlocked"
  }
  bool unlocked;
  {
    std::unique_lock lock(mu_);
    unlocked = WaitUnlessDone(lock, unlocked_cv_, ctx_.get(), [this] { return unlocked_; });
  }
  if (unlocked) return absl::OkStatus();
  // Withdraw the request. A callback already on its way only sets unlocked_ on this
  // connection, which outlives it: SQLite forgets a connection's request when it closes.
  sqlite3_unlock_notify(db_, nullptr, nullptr);
  return ctx_->Err();
}

int Connection::OnProgress(void* self) {
  const Connection* conn = static_cast<const Connection*>(self);
  return conn->ctx_ != nullptr && conn->ctx_->Done() ? 1 : 0;
}

void Connection::OnUnlock(void** selves, int count) {
  for (int i = 0; i < count; ++i) {
    Connection* conn = static_cast<Connection*>(selves[i]);
    // Notified under the lock: once the waiter sees unlocked_, it may go on and close the
    // connection, so nothing here may touch it after the lock is released.
    std::lock_guard lock(conn->mu_);
    conn->unlocked_ = true;
    conn->unlocked_cv_.notify_all();
  }
}

}  // namespace orvald::data
