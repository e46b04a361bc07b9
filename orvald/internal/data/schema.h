#ifndef ORVALD_INTERNAL_DATA_SCHEMA_H_
#define ORVALD_INTERNAL_DATA_SCHEMA_H_

// The schema migrator: brings a database's tables and indexes in line with a description.
//
// Migrate reads what the database holds (sqlite_master and the table_info, index_list and
// index_info pragmas) and applies the difference in one transaction:
//   - a missing table is created, with its indexes;
//   - a table whose columns differ from the description (a column missing or extra, or one
//     whose declared type, NOT NULL or primary key differs) is rebuilt: the new table is
//     created under a temporary name, every row's common columns are copied (ids included),
//     the old table is dropped, the new one renamed, and its indexes created again. A NOT NULL
//     column that a row lacks, or holds NULL in, gets its zero value;
//   - an index of a described table that the description lacks, or describes differently, is
//     dropped (SQLite's own indexes for UNIQUE and PRIMARY KEY constraints are not touched),
//     and a missing one created.
// Tables the description does not name are left alone. A database already in line runs no
// statement besides the reads. On failure the transaction is rolled back and the error
// carries SQLite's message.
//
// Every statement it runs (BEGIN and COMMIT included) goes to the statement sink first, as
// one line: the SQL text, a blank, and its arguments in brackets ("[]" when none).

#include <functional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "orvald/internal/data/sqlite.h"

namespace orvald::data {

struct ColumnSpec {
  std::string name;
  std::string type;  // the declared type; compared without regard to case
  bool not_null = false;
  bool primary_key = false;
  bool autoincrement = false;  // with primary_key; table_info cannot show it, so not compared
  Value zero;                  // what a copied row gets for a NOT NULL column it lacks
};

struct TableSpec {
  std::string name;
  std::vector<ColumnSpec> columns;
};

struct IndexSpec {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
};

struct Schema {
  std::vector<TableSpec> tables;
  std::vector<IndexSpec> indexes;
};

// Both traffic databases: network_traffic_records and network_traffic_daily_records, each
// with id (integer, autoincrement primary key), bytes_recv, bytes_sent (integer) and time
// (datetime), all NOT NULL; and the plain indexes networktrafficrecord_time and
// networktrafficdailyrecord_time on their `time`.
const Schema& TrafficSchema();

// Receives one statement line.
using StatementSink = std::function<void(absl::string_view line)>;

// Writes each line to standard error after the local date and time, in one piece:
// "2024/03/05 09:30:15 CREATE TABLE ... []".
StatementSink StderrStatementSink();

absl::Status Migrate(Connection& conn, const Schema& schema, const StatementSink& sink);

}  // namespace orvald::data

#endif  // ORVALD_INTERNAL_DATA_SCHEMA_H_
