/*
 * Runs the migrator on a SQLite file in a temporary tree and checks both the statement lines given
 * to its sink and the tables, indexes and rows it leaves. A case first shapes the database with
 * hand-written SQL, an earlier Run or both, then calls Run and compares. Expected lines are
 * matched word for word, so a change in the migrator's SQL text or statement order shows up here.
 * The last case checks the sink that writes to standard error.
 */
#include "orvald/internal/data/schema.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::data {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// The closing "[]" is the sink's empty argument list, not SQL, so these constants can be compared
// with lines_ but not executed.
constexpr char kCreateRecords[] =
    "CREATE TABLE \"network_traffic_records\" (\"id\" integer PRIMARY KEY AUTOINCREMENT NOT "
    "NULL, \"bytes_recv\" integer NOT NULL, \"bytes_sent\" integer NOT NULL, \"time\" datetime "
    "NOT NULL) []";
constexpr char kCreateDaily[] =
    "CREATE TABLE \"network_traffic_daily_records\" (\"id\" integer PRIMARY KEY AUTOINCREMENT "
    "NOT NULL, \"bytes_recv\" integer NOT NULL, \"bytes_sent\" integer NOT NULL, \"time\" "
    "datetime NOT NULL) []";
constexpr char kIndexRecords[] =
    "CREATE INDEX \"networktrafficrecord_time\" ON \"network_traffic_records\" (\"time\") []";
// Also expected after a rebuild: dropping the old table takes its indexes along, which frees this
// name for the new one.
constexpr char kIndexDaily[] =
    "CREATE INDEX \"networktrafficdailyrecord_time\" ON \"network_traffic_daily_records\" "
    "(\"time\") []";

// A database file as an earlier run may have left it, migrated with a sink that keeps the
// statement lines.
class MigrateTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use conn_ without
  // checking it.
  void SetUp() override {
    absl::StatusOr<std::unique_ptr<Connection>> conn = Connection::Open(
        "file:" + tree_.Path("orvald.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn.ok()) << conn.status();
    conn_ = std::move(*conn);
  }

  // Each string must hold a single statement, because Prepare compiles only the first one and
  // ignores the text after it.
  void Given(const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) ASSERT_TRUE(conn_->Exec(sql).ok()) << sql;
  }

  // Clearing first means lines_ describes the latest migration only, even when a test runs
  // several. The sink copies each line, since it receives just a view.
  absl::Status Run() {
    lines_.clear();
    return Migrate(*conn_, TrafficSchema(),
                   [this](absl::string_view line) { lines_.emplace_back(line); });
  }

  // The rows of `sql`, each as the texts of its first `columns` columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql, int columns) {
    // ColumnText turns integers into digits and NULL into "", so a NULL cannot be told from an
    // empty text in these rows.
    std::vector<std::string> rows;
    absl::Status s = conn_->Query(sql, {}, [&](const Statement& row) {
      std::vector<std::string> texts;
      for (int i = 0; i < columns; ++i) texts.push_back(row.ColumnText(i));
      rows.push_back(absl::StrJoin(texts, "|"));
      return absl::OkStatus();
    });
    EXPECT_TRUE(s.ok()) << sql << ": " << s;
    return rows;
  }

  // The name filter hides SQLite's own objects, such as the sqlite_sequence table that
  // AUTOINCREMENT brings. Within one tbl_name, descending type puts a table before its indexes.
  std::vector<std::string> Objects() {
    return Rows(
        "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
        "ORDER BY tbl_name, type DESC, name",
        3);
  }

  // "notnull" is quoted because it is an SQL keyword. pk is the column's position in the primary
  // key counted from 1, or 0 outside it, so id reads "id|INTEGER|1|1". The table name is pasted
  // into the SQL and must not contain a quote.
  std::vector<std::string> Columns(const std::string& table) {
    return Rows(
        absl::StrCat("SELECT name, type, \"notnull\", pk FROM pragma_table_info('", table, "')"),
        4);
  }

  // Declared before conn_ and so destroyed after it: the connection closes before the tree goes.
  common::testing::TempTree tree_;
  std::unique_ptr<Connection> conn_;
  std::vector<std::string> lines_;
};

TEST_F(MigrateTest, FreshDatabaseGetsTablesAndIndexesInOneTransaction) {
  ASSERT_TRUE(Run().ok());
  EXPECT_THAT(lines_, ElementsAre("BEGIN []", kCreateRecords, kIndexRecords, kCreateDaily,
                                  kIndexDaily, "COMMIT []"));
  EXPECT_THAT(Objects(),
              ElementsAre("table|network_traffic_daily_records|network_traffic_daily_records",
                          "index|networktrafficdailyrecord_time|network_traffic_daily_records",
                          "table|network_traffic_records|network_traffic_records",
                          "index|networktrafficrecord_time|network_traffic_records"));
}

// The second Run starts with empty lines_, so not even a BEGIN may appear when there is nothing to
// change.
TEST_F(MigrateTest, DatabaseInLineRunsNoStatements) {
  ASSERT_TRUE(Run().ok());
  ASSERT_TRUE(Run().ok());
  EXPECT_THAT(lines_, IsEmpty());
}

// Only the extra note column makes the daily table differ. The records table is still as the first
// Run left it and must cause no statement, and neither may the undescribed notes table. Ids 7 and
// 9 leave a gap, so a copy that renumbered rows would be noticed.
TEST_F(MigrateTest, ExtraColumnAndIndexGoAndRowsKeepTheirIds) {
  ASSERT_TRUE(Run().ok());
  Given(
      {"DROP TABLE network_traffic_daily_records",
       "CREATE TABLE network_traffic_daily_records (id integer PRIMARY KEY AUTOINCREMENT NOT "
       "NULL, bytes_recv integer NOT NULL, bytes_sent integer NOT NULL, time datetime NOT "
       "NULL, note text)",
       "CREATE INDEX networktrafficdailyrecord_time ON network_traffic_daily_records (time)",
       "CREATE INDEX daily_note ON network_traffic_daily_records (note)",
       "INSERT INTO network_traffic_daily_records VALUES (7, 10, 20, '2024-03-05 00:00:00+08:00', "
       "'a'), (9, 11, 21, '2024-03-06 00:00:00+08:00', 'b')",
       "CREATE TABLE notes (x text)", "CREATE INDEX notes_x ON notes (x)"});

  ASSERT_TRUE(Run().ok());
  // No DROP INDEX is expected for daily_note, which disappears together with the old table.
  EXPECT_THAT(
      lines_,
      ElementsAre(
          "BEGIN []",
          "CREATE TABLE \"network_traffic_daily_records__rebuild\" (\"id\" integer PRIMARY KEY "
          "AUTOINCREMENT NOT NULL, \"bytes_recv\" integer NOT NULL, \"bytes_sent\" integer NOT "
          "NULL, \"time\" datetime NOT NULL) []",
          "INSERT INTO \"network_traffic_daily_records__rebuild\" (\"id\", \"bytes_recv\", "
          "\"bytes_sent\", \"time\") SELECT \"id\", \"bytes_recv\", \"bytes_sent\", \"time\" "
          "FROM \"network_traffic_daily_records\" []",
          "DROP TABLE \"network_traffic_daily_records\" []",
          "ALTER TABLE \"network_traffic_daily_records__rebuild\" RENAME TO "
          "\"network_traffic_daily_records\" []",
          kIndexDaily, "COMMIT []"));
  // SQLite reports the declared "integer" as "INTEGER" but leaves "datetime" as written, which is
  // why the comparison of types has to ignore case.
  EXPECT_THAT(Columns("network_traffic_daily_records"),
              ElementsAre("id|INTEGER|1|1", "bytes_recv|INTEGER|1|0", "bytes_sent|INTEGER|1|0",
                          "time|datetime|1|0"));
  EXPECT_THAT(
      Rows("SELECT id, bytes_recv, bytes_sent, time FROM network_traffic_daily_records", 4),
      ElementsAre("7|10|20|2024-03-05 00:00:00+08:00", "9|11|21|2024-03-06 00:00:00+08:00"));
  EXPECT_THAT(Objects(),
              ElementsAre("table|network_traffic_daily_records|network_traffic_daily_records",
                          "index|networktrafficdailyrecord_time|network_traffic_daily_records",
                          "table|network_traffic_records|network_traffic_records",
                          "index|networktrafficrecord_time|network_traffic_records",
                          "table|notes|notes", "index|notes_x|notes"));
  // The sequence went along with the rows: the next id follows the largest.
  Given(
      {"INSERT INTO network_traffic_daily_records (bytes_recv, bytes_sent, time) VALUES (1, 1, "
       "'x')"});
  EXPECT_THAT(Rows("SELECT max(id) FROM network_traffic_daily_records", 1), ElementsAre("10"));
}

// Covers three kinds of column in one copy: bytes_recv allows NULL and is wrapped in COALESCE,
// bytes_sent is already NOT NULL and copied as it is, and time is absent and becomes a bare
// parameter. The arguments follow the order of the question marks. Contains is used because the
// missing daily table and the indexes add further lines.
TEST_F(MigrateTest, MissingAndNullValuesOfNotNullColumnsGetZero) {
  Given(
      {"CREATE TABLE network_traffic_records (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, "
       "bytes_recv integer, bytes_sent integer NOT NULL)",
       "INSERT INTO network_traffic_records VALUES (3, NULL, 5), (4, 6, 7)"});
  ASSERT_TRUE(Run().ok());
  EXPECT_THAT(lines_,
              ::testing::Contains("INSERT INTO \"network_traffic_records__rebuild\" (\"id\", "
                                  "\"bytes_recv\", \"bytes_sent\", \"time\") SELECT \"id\", "
                                  "COALESCE(\"bytes_recv\", ?), \"bytes_sent\", ? FROM "
                                  "\"network_traffic_records\" [0 0001-01-01 00:00:00+00:00]"));
  // Row 3 had NULL in bytes_recv and gets 0, while row 4 keeps its 6.
  EXPECT_THAT(Rows("SELECT id, bytes_recv, bytes_sent, time FROM network_traffic_records", 4),
              ElementsAre("3|0|5|0001-01-01 00:00:00+00:00", "4|6|7|0001-01-01 00:00:00+00:00"));
}

// The records table has one index too many and one missing. The daily index has the right name and
// column but is unique, so it counts as different, and it must be dropped before its name can be
// used again.
TEST_F(MigrateTest, IndexesOfTablesInLineAreDroppedAndCreated) {
  ASSERT_TRUE(Run().ok());
  Given({"DROP INDEX networktrafficrecord_time",
         "CREATE INDEX records_bytes ON network_traffic_records (bytes_recv)",
         "DROP INDEX networktrafficdailyrecord_time",
         "CREATE UNIQUE INDEX networktrafficdailyrecord_time ON network_traffic_daily_records "
         "(time)"});
  ASSERT_TRUE(Run().ok());
  EXPECT_THAT(lines_, ElementsAre("BEGIN []", "DROP INDEX \"records_bytes\" []", kIndexRecords,
                                  "DROP INDEX \"networktrafficdailyrecord_time\" []", kIndexDaily,
                                  "COMMIT []"));
}

// The view occupies the name of the second table to be created. By then the records table and its
// index have been made in the same transaction, so their absence from Objects shows that the
// rollback undid them.
TEST_F(MigrateTest, FailureRollsBackEverything) {
  Given({"CREATE TABLE t (x)", "CREATE VIEW network_traffic_daily_records AS SELECT x FROM t"});
  EXPECT_EQ(Run(), absl::UnknownError("view \"network_traffic_daily_records\" already exists"));
  EXPECT_EQ(lines_.back(), "ROLLBACK []");
  EXPECT_THAT(
      Objects(),
      ElementsAre("view|network_traffic_daily_records|network_traffic_daily_records", "table|t|t"));
}

// MatchesRegex must match the whole output, so extra text or a second line fails. The date and
// time are checked for shape only, as their values change with each run.
TEST(StderrStatementSinkTest, WritesOneDatedLine) {
  ::testing::internal::CaptureStderr();
  StderrStatementSink()("CREATE TABLE x (y) []");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                           "CREATE TABLE x \\(y\\) \\[\\]\n"));
}

}  // namespace
}  // namespace orvald::data
