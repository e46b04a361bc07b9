/*
 * Runs NewData and BootstrapTSDB against real SQLite databases and checks what they leave behind:
 * folders, schema objects, stored rows, log lines and error texts. File databases live below a
 * TempTree, while the in-memory one is shared by the whole process. Migration prints its
 * statements to standard error, so the tests that open a database successfully capture that stream
 * around the call. They then call cleanup() while the Started value still exists, because the
 * clean-up closes the client through a raw pointer into it.
 */
#include "orvald/internal/data/data.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "absl/time/clock.h"
#include "common/testing/child.h"
#include "common/testing/log_capture.h"
#include "common/testing/temp_tree.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvald::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

common::ContextPtr Bg() { return common::Context::Background(); }

// Sets just the driver name; it is the one setting NewData reads from the configuration, as the
// folder comes in as its own argument.
conf::Data Driver(const std::string& driver) {
  conf::Data data;
  data.mutable_database()->set_driver(driver);
  return data;
}

// The mask drops the file type bits that st_mode also carries, so a folder with mode 040755
// compares equal to 0755.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Lists tables and indexes as "type name". The filter leaves out SQLite's own objects, such as the
// sqlite_sequence table that AUTOINCREMENT brings along.
std::vector<std::string> SchemaObjects(Client& client) {
  std::vector<std::string> names;
  EXPECT_TRUE(
      client
          .WithConnection([&](Connection& conn) {
            return conn.Query(
                "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                "ORDER BY name",
                {}, [&](const Statement& row) {
                  names.push_back(row.ColumnText(0));
                  return absl::OkStatus();
                });
          })
          .ok());
  return names;
}

TEST(NewDataTest, FirstOpenCreatesFolderFileAndSchema) {
  common::testing::TempTree tree;
  // The umask takes bits away from the mode given to mkdir, so it is pinned: 0755 less 022 stays
  // 0755, whatever the environment had set.
  const mode_t old_umask = umask(022);
  const std::string folder = tree.Path("Library/Application Support/Brimwell");
  common::testing::LogCapture log;
  ::testing::internal::CaptureStderr();
  absl::StatusOr<common::Started<Database>> db =
      NewData(Driver("sqlite3"), log.logger(), folder);
  const std::string statements = ::testing::internal::GetCapturedStderr();
  // The umask belongs to the whole process. It is put back before the first ASSERT, which could
  // leave the test early.
  umask(old_umask);
  ASSERT_TRUE(db.ok()) << db.status();

  // The two parents are checked as well, since MakeFolder creates missing parts one at a time with
  // the same mode.
  for (const char* part :
       {"Library", "Library/Application Support", "Library/Application Support/Brimwell"}) {
    EXPECT_EQ(ModeOf(tree.Path(part)), 0755u) << part;
  }
  EXPECT_EQ(access((folder + "/orvald.db").c_str(), F_OK), 0);
  // Sorted by name alone, not by type: "_" comes before "t", so the network_traffic_ tables
  // precede the networktraffic indexes.
  EXPECT_THAT(
      SchemaObjects(*db->value->GetDatabaseClient()),
      ElementsAre("table network_traffic_daily_records", "table network_traffic_records",
                  "index networktrafficdailyrecord_time", "index networktrafficrecord_time"));
  // The leading space is the one between the time stamp and the statement; the time itself changes
  // from run to run and is not compared.
  EXPECT_THAT(statements, HasSubstr(" CREATE TABLE \"network_traffic_records\" ("));
  EXPECT_THAT(statements, HasSubstr(" CREATE INDEX \"networktrafficdailyrecord_time\" ON "
                                    "\"network_traffic_daily_records\" (\"time\") []\n"));

  db->cleanup();
  EXPECT_THAT(log.lines(), ElementsAre("INFO module=data database=file msg=closing the data resources"));
}

TEST(NewDataTest, ReopenedFileKeepsItsRows) {
  common::testing::TempTree tree;
  common::testing::LogCapture log;
  const TrafficRecord row{0, 7, 8, absl::FromUnixSeconds(1700000000)};
  // The first run creates the schema and stores a row. The second finds the schema as described,
  // so its migration plans nothing and leaves the row alone.
  for (int run = 0; run < 2; ++run) {
    ::testing::internal::CaptureStderr();
    absl::StatusOr<common::Started<Database>> db =
        NewData(Driver("sqlite3"), log.logger(), tree.Path("conf"));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db.ok()) << db.status();
    Client* client = db->value->GetDatabaseClient();
    if (run == 0) {
      ASSERT_TRUE(client->Insert(Bg(), TrafficTable::kNetworkTrafficDailyRecords, row).ok());
    } else {
      const absl::StatusOr<TrafficRecord> got =
          client->Newest(Bg(), TrafficTable::kNetworkTrafficDailyRecords);
      ASSERT_TRUE(got.ok()) << got.status();
      EXPECT_EQ(got->bytes_recv, 7);
      EXPECT_EQ(got->time, row.time);
    }
    db->cleanup();
  }
}

TEST(BootstrapTSDBTest, FreshDatabaseStartsEmptyAfterTheLastOneClosed) {
  common::testing::LogCapture log;
  for (int run = 0; run < 2; ++run) {
    ::testing::internal::CaptureStderr();
    absl::StatusOr<common::Started<Database>> db = BootstrapTSDB(log.logger());
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db.ok()) << db.status();
    Client* client = db->value->GetDatabaseClient();
    // Each run starts empty: the rows of the first went with its last connection.
    EXPECT_EQ(client->Newest(Bg(), TrafficTable::kNetworkTrafficRecords).status(),
              absl::NotFoundError("data: network_traffic_record not found"));
    ASSERT_TRUE(
        client->Insert(Bg(), TrafficTable::kNetworkTrafficRecords, {0, 1, 2, absl::Now()}).ok());
    // Finding the row now shows that the insert worked, so the empty result in the next run comes
    // from the database having gone.
    EXPECT_TRUE(client->Newest(Bg(), TrafficTable::kNetworkTrafficRecords).ok());
    db->cleanup();
  }
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("closing the data resources"),
                                       HasSubstr("closing the data resources")));
}

// The folder is made before the driver is looked at, so "conf" exists after the first refusal and
// the second pass simply finds it there.
TEST(NewDataTest, OnlySqlite3IsSupported) {
  common::testing::TempTree tree;
  for (const char* driver : {"mysql", ""}) {
    const absl::Status s =
        NewData(Driver(driver), common::Logger::Plain([](absl::string_view) {}), tree.Path("conf"))
            .status();
    EXPECT_EQ(s, absl::UnknownError(absl::StrCat("unsupported driver: \"", driver, "\"")));
    EXPECT_FALSE(IsSchemaFailure(s));
  }
}

TEST(NewDataTest, FileThatIsNoDatabaseIsSchemaFailure) {
  common::testing::TempTree tree;
  // SQLite checks the file header when it first reads the file, not necessarily on opening.
  // NewData wraps failures of both the open and the migration, so the result is a schema failure
  // either way.
  tree.Text("conf/orvald.db", std::string(4096, '\x5a'));
  const absl::Status s =
      NewData(Driver("sqlite3"), common::Logger::Plain([](absl::string_view) {}), tree.Path("conf"))
          .status();
  EXPECT_TRUE(IsSchemaFailure(s));
  EXPECT_EQ(s.code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(s.message(), "failed creating schema resources: file is not a database");
}

TEST(NewDataTest, FolderFailureIsTheSystemsOwn) {
  common::testing::TempTree tree;
  tree.Text("file", "x");
  const common::Logger quiet = common::Logger::Plain([](absl::string_view) {});
  // The walk stops at the first part that is no folder, so the message names "file" and not
  // "file/conf".
  const absl::Status s = NewData(Driver("sqlite3"), quiet, tree.Path("file/conf")).status();
  EXPECT_EQ(s.message(), "mkdir " + tree.Path("file") + ": not a directory");
  EXPECT_FALSE(IsSchemaFailure(s));

  tree.Dir("locked");
  const std::string denied = common::testing::RunInChild(true, [&] {
    return std::string(
        NewData(Driver("sqlite3"), quiet, tree.Path("locked/a/b")).status().message());
  });
  // "locked" exists and is passed over; "locked/a" is the first part to be created, so the error
  // names it rather than the full path.
  EXPECT_EQ(denied, "mkdir " + tree.Path("locked/a") + ": permission denied");
}

}  // namespace
}  // namespace orvald::data
