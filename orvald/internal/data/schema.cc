/*
 * Brings a database's tables and indexes in line with a described Schema. Migrate first asks
 * PlanTable about each table; that step only reads the catalogue and appends statements to a
 * shared plan. The plan then runs in order inside one transaction, so a failure part way undoes
 * the earlier steps. Order within the plan matters: a rebuilt table must have its final name
 * before its indexes are made, and an outdated index must be dropped before its name is used
 * again. Each statement goes to the sink just before it runs.
 */
#include "orvald/internal/data/schema.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace orvald::data {
namespace {

// The zero time of a datetime column: the earliest time the column's text form can hold.
constexpr absl::string_view kZeroTime = "0001-01-01 00:00:00+00:00";

// The type has to be spelled "integer": SQLite allows AUTOINCREMENT on an INTEGER PRIMARY KEY and
// on no other type.
ColumnSpec Id() { return {"id", "integer", true, true, true, int64_t{0}}; }
ColumnSpec Integer(std::string name) {
  return {std::move(name), "integer", true, false, false, int64_t{0}};
}
ColumnSpec Datetime(std::string name) {
  return {std::move(name), "datetime", true, false, false, std::string(kZeroTime)};
}

// A column as the database holds it.
struct Column {
  std::string name;
  std::string type;
  bool not_null;
  // SQLite reports the column's place in the primary key, counted from 1, or 0 when it is not part
  // of it; anything but 0 becomes true.
  bool primary_key;
};

// An index as the database holds it.
struct Index {
  std::string name;
  bool unique;
  // In key order, which SameIndex relies on.
  std::vector<std::string> columns;
};

// One statement of the migration.
struct Planned {
  std::string sql;
  std::vector<Value> args;
};

// Names cannot be bound as "?" parameters, so they are quoted into the text. An inner quote is
// doubled: a"b becomes "a""b".
std::string Ident(absl::string_view name) {
  return absl::StrCat("\"", absl::StrReplaceAll(name, {{"\"", "\"\""}}), "\"");
}

// AUTOINCREMENT has to follow PRIMARY KEY directly in SQLite's grammar, so the order of the
// appended parts matters. Id() gives: "id" integer PRIMARY KEY AUTOINCREMENT NOT NULL.
std::string CreateTable(absl::string_view name, const std::vector<ColumnSpec>& columns) {
  std::vector<std::string> defs;
  for (const ColumnSpec& c : columns) {
    std::string def = absl::StrCat(Ident(c.name), " ", c.type);
    if (c.primary_key) def += " PRIMARY KEY";
    if (c.autoincrement) def += " AUTOINCREMENT";
    if (c.not_null) def += " NOT NULL";
    defs.push_back(std::move(def));
  }
  return absl::StrCat("CREATE TABLE ", Ident(name), " (", absl::StrJoin(defs, ", "), ")");
}

// Refers to the table by its described name, so after a rebuild it can run only once the rename is
// done.
Planned CreateIndex(const IndexSpec& index) {
  std::vector<std::string> columns;
  for (const std::string& c : index.columns) columns.push_back(Ident(c));
  return {absl::StrCat("CREATE ", index.unique ? "UNIQUE " : "", "INDEX ", Ident(index.name),
                       " ON ", Ident(index.table), " (", absl::StrJoin(columns, ", "), ")"),
          {}};
}

// No matching row is not an error: the callback is then not called and the answer stays false.
absl::StatusOr<bool> TableExists(Connection& conn, absl::string_view table) {
  bool exists = false;
  absl::Status s = conn.Query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                              {std::string(table)}, [&](const Statement&) {
                                exists = true;
                                return absl::OkStatus();
                              });
  if (!s.ok()) return s;
  return exists;
}

absl::StatusOr<std::vector<Column>> ReadColumns(Connection& conn, absl::string_view table) {
  std::vector<Column> columns;
  absl::Status s =
      conn.Query("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)",
                 {std::string(table)}, [&](const Statement& row) {
                   columns.push_back({row.ColumnText(0), row.ColumnText(1), row.ColumnInt64(2) != 0,
                                      row.ColumnInt64(3) != 0});
                   return absl::OkStatus();
                 });
  if (!s.ok()) return s;
  return columns;
}

// The indexes made by CREATE INDEX (origin "c"): the ones for UNIQUE and PRIMARY KEY
// constraints belong to their table's definition and cannot be dropped on their own.
absl::StatusOr<std::vector<Index>> ReadIndexes(Connection& conn, absl::string_view table) {
  std::vector<Index> indexes;
  absl::Status s =
      conn.Query("SELECT name, \"unique\" FROM pragma_index_list(?) WHERE origin = 'c'",
                 {std::string(table)}, [&](const Statement& row) {
                   indexes.push_back({row.ColumnText(0), row.ColumnInt64(1) != 0, {}});
                   return absl::OkStatus();
                 });
  // The columns are read after the list is complete, so no query starts inside another one's
  // callback. A failure of either query ends the loop and is returned by the single check below
  // it.
  for (Index& index : indexes) {
    if (!s.ok()) break;
    s = conn.Query("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {index.name},
                   [&](const Statement& row) {
                     index.columns.push_back(row.ColumnText(0));
                     return absl::OkStatus();
                   });
  }
  if (!s.ok()) return s;
  return indexes;
}

// The result points into `columns` and is valid only while that vector is unchanged; null means
// there is no such column. Case is ignored because SQLite ignores it in column names.
const Column* FindColumn(const std::vector<Column>& columns, absl::string_view name) {
  for (const Column& c : columns) {
    if (absl::EqualsIgnoreCase(c.name, name)) return &c;
  }
  return nullptr;
}

// Columns are matched by name, so their position does not count: (time, id) equals (id, time).
// With equal sizes and distinct names, finding each wanted column also rules out extra ones.
bool SameColumns(const std::vector<Column>& have, const std::vector<ColumnSpec>& want) {
  if (have.size() != want.size()) return false;
  for (const ColumnSpec& w : want) {
    const Column* h = FindColumn(have, w.name);
    if (h == nullptr || !absl::EqualsIgnoreCase(h->type, w.type) || h->not_null != w.not_null ||
        h->primary_key != w.primary_key) {
      return false;
    }
  }
  return true;
}

// Here order does count, since an index on (a, b) serves other lookups than one on (b, a). Names
// are left to the caller. The size check keeps have.columns[i] in range.
bool SameIndex(const Index& have, const IndexSpec& want) {
  if (have.unique != want.unique || have.columns.size() != want.columns.size()) return false;
  for (size_t i = 0; i < want.columns.size(); ++i) {
    if (!absl::EqualsIgnoreCase(have.columns[i], want.columns[i])) return false;
  }
  return true;
}

// The statements that replace `table` by one with the described columns, keeping its rows.
void PlanRebuild(const TableSpec& table, const std::vector<Column>& have,
                 std::vector<Planned>& plan) {
  // SQLite's ALTER TABLE cannot change a column's type or constraints in place, so the rows are
  // copied into a new table under a temporary name.
  const std::string temp = table.name + "__rebuild";
  plan.push_back({CreateTable(temp, table.columns), {}});

  // Targets and sources grow in step, and args follows the order of the "?" marks in sources. If
  // bytes_recv was nullable and bytes_sent missing, the copy selects "id", COALESCE("bytes_recv",
  // ?), ?, "time" with the arguments 0 and 0.
  std::vector<std::string> targets, sources;
  std::vector<Value> args;
  for (const ColumnSpec& c : table.columns) {
    const Column* old = FindColumn(have, c.name);
    // A primary key without a value gets a fresh one from SQLite, never the zero value.
    const bool needs_value = c.not_null && !c.primary_key;
    if (old != nullptr) {
      targets.push_back(Ident(c.name));
      // The old column may hold NULLs, which the new NOT NULL column would refuse, failing the
      // whole copy; they become the zero value.
      if (needs_value && !old->not_null) {
        sources.push_back(absl::StrCat("COALESCE(", Ident(c.name), ", ?)"));
        args.push_back(c.zero);
      } else {
        sources.push_back(Ident(c.name));
      }
    } else if (needs_value) {
      // A missing column that needs no value is left out of the copy: a nullable one becomes NULL,
      // a primary key is numbered by SQLite. Old columns that are not described are not carried
      // over.
      targets.push_back(Ident(c.name));
      sources.push_back("?");
      args.push_back(c.zero);
    }
  }
  // An INSERT with an empty column list is not valid SQL.
  if (!targets.empty()) {
    plan.push_back(
        {absl::StrCat("INSERT INTO ", Ident(temp), " (", absl::StrJoin(targets, ", "), ") SELECT ",
                      absl::StrJoin(sources, ", "), " FROM ", Ident(table.name)),
         std::move(args)});
  }
  // The drop comes after the copy, which reads the old table, and before the rename, which needs
  // the name to be free.
  plan.push_back({absl::StrCat("DROP TABLE ", Ident(table.name)), {}});
  plan.push_back({absl::StrCat("ALTER TABLE ", Ident(temp), " RENAME TO ", Ident(table.name)), {}});
}

// Handles three cases: a missing table is created, one with differing columns is rebuilt, and one
// with matching columns has just its indexes compared. A table that matches throughout adds
// nothing to the plan.
absl::Status PlanTable(Connection& conn, const Schema& schema, const TableSpec& table,
                       std::vector<Planned>& plan) {
  std::vector<const IndexSpec*> wanted;
  for (const IndexSpec& index : schema.indexes) {
    if (index.table == table.name) wanted.push_back(&index);
  }

  absl::StatusOr<bool> exists = TableExists(conn, table.name);
  if (!exists.ok()) return exists.status();
  if (!*exists) {
    plan.push_back({CreateTable(table.name, table.columns), {}});
    for (const IndexSpec* index : wanted) plan.push_back(CreateIndex(*index));
    return absl::OkStatus();
  }

  absl::StatusOr<std::vector<Column>> columns = ReadColumns(conn, table.name);
  if (!columns.ok()) return columns.status();
  if (!SameColumns(*columns, table.columns)) {
    // Dropping the old table took its indexes along.
    PlanRebuild(table, *columns, plan);
    for (const IndexSpec* index : wanted) plan.push_back(CreateIndex(*index));
    return absl::OkStatus();
  }

  absl::StatusOr<std::vector<Index>> indexes = ReadIndexes(conn, table.name);
  if (!indexes.ok()) return indexes.status();
  // An index stays only when it is described and looks as described; every other one goes,
  // and a described one that is not kept is made (again).
  std::vector<const IndexSpec*> kept;
  for (const Index& have : *indexes) {
    const IndexSpec* want = nullptr;
    for (const IndexSpec* w : wanted) {
      if (absl::EqualsIgnoreCase(have.name, w->name)) want = w;
    }
    // An index named networktrafficrecord_time but made on bytes_recv matches by name and fails
    // here, so it is dropped and then created on time.
    if (want != nullptr && SameIndex(have, *want)) {
      kept.push_back(want);
    } else {
      plan.push_back({absl::StrCat("DROP INDEX ", Ident(have.name)), {}});
    }
  }
  for (const IndexSpec* want : wanted) {
    // Comparing pointers is enough, as both lists point at the same elements of schema.indexes.
    if (std::find(kept.begin(), kept.end(), want) == kept.end()) plan.push_back(CreateIndex(*want));
  }
  return absl::OkStatus();
}

// The sink comes first so that a statement that fails has still been logged.
absl::Status Run(Connection& conn, const StatementSink& sink, const Planned& statement) {
  sink(absl::StrCat(statement.sql, " ", ValuesText(statement.args)));
  return conn.Exec(statement.sql, statement.args);
}

}  // namespace

// Built on first use, once even with several threads, and never deleted, so the reference stays
// valid until the process ends.
const Schema& TrafficSchema() {
  static const Schema* const schema = new Schema{
      {
          {"network_traffic_records",
           {Id(), Integer("bytes_recv"), Integer("bytes_sent"), Datetime("time")}},
          {"network_traffic_daily_records",
           {Id(), Integer("bytes_recv"), Integer("bytes_sent"), Datetime("time")}},
      },
      {
          {"networktrafficrecord_time", "network_traffic_records", {"time"}, false},
          {"networktrafficdailyrecord_time", "network_traffic_daily_records", {"time"}, false},
      },
  };
  return *schema;
}

StatementSink StderrStatementSink() {
  return [](absl::string_view line) {
    const std::string out = absl::StrCat(
        absl::FormatTime("%Y/%m/%d %H:%M:%S", absl::Now(), absl::LocalTimeZone()), " ", line, "\n");
    // One fwrite holds the stream's lock throughout, so lines of different threads never mix.
    std::fwrite(out.data(), 1, out.size(), stderr);
  };
}

// Planning runs before BEGIN, so an error there has nothing to undo. An empty plan returns early,
// and a database already in line sees no transaction and logs no line.
absl::Status Migrate(Connection& conn, const Schema& schema, const StatementSink& sink) {
  std::vector<Planned> plan;
  for (const TableSpec& table : schema.tables) {
    if (absl::Status s = PlanTable(conn, schema, table, plan); !s.ok()) return s;
  }
  if (plan.empty()) return absl::OkStatus();

  if (absl::Status s = Run(conn, sink, {"BEGIN", {}}); !s.ok()) return s;
  // SQLite's CREATE, DROP and ALTER take part in transactions, so rolling back also restores a
  // table that a rebuild had already dropped.
  for (const Planned& statement : plan) {
    if (absl::Status s = Run(conn, sink, statement); !s.ok()) {
      // The cause is what the caller needs; a failed rollback adds nothing to it, and SQLite
      // rolls back by itself when the connection closes.
      Run(conn, sink, {"ROLLBACK", {}}).IgnoreError();
      return s;
    }
  }
  absl::Status s = Run(conn, sink, {"COMMIT", {}});
  // A COMMIT that fails, for instance because the database is busy, can leave the transaction
  // open, and the connection would carry it into later work.
  if (!s.ok()) Run(conn, sink, {"ROLLBACK", {}}).IgnoreError();
  return s;
}

}  // namespace orvald::data
