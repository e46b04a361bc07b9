#ifndef ORVALD_INTERNAL_DATA_TESTING_H_
#define ORVALD_INTERNAL_DATA_TESTING_H_

// Test-only: both traffic databases, opened as the daemon opens them (the file in a folder
// the test names) and closed again when the fixture goes.

#include <string>

#include "common/logger.h"
#include "gtest/gtest.h"
#include "orvald/internal/data/data.h"

namespace orvald::data::testing {

class Databases {
 public:
  Databases(const std::string& folder, const common::Logger& logger) {
    auto tsdb = BootstrapTSDB(logger);
    EXPECT_TRUE(tsdb.ok()) << tsdb.status();
    if (tsdb.ok()) tsdb_ = *std::move(tsdb);
    conf::Data conf;
    conf.mutable_database()->set_driver("sqlite3");
    auto db = NewData(conf, logger, folder);
    EXPECT_TRUE(db.ok()) << db.status();
    if (db.ok()) db_ = *std::move(db);
  }
  ~Databases() {
    if (db_.cleanup) db_.cleanup();
    if (tsdb_.cleanup) tsdb_.cleanup();
  }

  Database* tsdb() { return tsdb_.value.get(); }
  Database* db() { return db_.value.get(); }
  Client* memory() { return tsdb_.value->GetDatabaseClient(); }
  Client* file() { return db_.value->GetDatabaseClient(); }

 private:
  common::Started<Database> tsdb_;
  common::Started<Database> db_;
};

}  // namespace orvald::data::testing

#endif  // ORVALD_INTERNAL_DATA_TESTING_H_
