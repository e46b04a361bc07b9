#ifndef ORVALD_INTERNAL_DATA_DATA_H_
#define ORVALD_INTERNAL_DATA_DATA_H_

// The daemon's two traffic databases, both holding the tables network_traffic_records and
// network_traffic_daily_records (schema.h):
//
//   the file      "orvald.db" in the per-user configuration folder (conf/config_folder.h);
//                 survives restarts. Opened by NewData.
//   the memory    the shared in-memory database "file::memory:?cache=shared&_fk=1"; lives as
//                 long as the process (one per process: every opening shares it). Opened by
//                 BootstrapTSDB.
//
// Both are built once at start and shared by every user through GetDatabaseClient(). Their
// clean-ups close the client and log "closing the data resources" at info level (a close
// failure is logged at error level first).

#include <memory>
#include <string>
#include <utility>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "common/cleanup.h"
#include "common/logger.h"
#include "conf.pb.h"
#include "orvald/internal/data/client.h"

namespace orvald::data {

// One of the two databases.
class Database {
 public:
  // Takes the client NewData or BootstrapTSDB opened.
  explicit Database(std::unique_ptr<Client> client) : client_(std::move(client)) {}

  Client* GetDatabaseClient() { return client_.get(); }

 private:
  std::unique_ptr<Client> client_;
};

// Marks the one failure of NewData that the daemon does not clean up after: the schema of
// the file could not be brought in line. The status text is
// "failed creating schema resources: <cause>"; the caller logs it at fatal level and ends the
// process with status 1.
bool IsSchemaFailure(const absl::Status& status);

// Opens the file database in `folder` (conf::ConfigFolder() in the daemon):
//   1. creates `folder` with any missing parents, mode 0755; its error is returned unchanged;
//   2. `data.database().driver()` other than "sqlite3" fails with "unsupported driver: %q";
//   3. opens "file:<folder>/orvald.db?cache=shared&_fk=1" and brings its schema in line
//      (schema.h, statements logged to standard error); any failure here is a schema
//      failure (IsSchemaFailure).
absl::StatusOr<common::Started<Database>> NewData(const conf::Data& data,
                                                  common::Logger logger,
                                                  const std::string& folder);

// Opens the shared in-memory database and creates its schema. Failures:
// "initailize tsdb: <cause>" when it cannot be opened, "initailize tsdb, migrate schema:
// <cause>" when the schema cannot be created (spelled so).
absl::StatusOr<common::Started<Database>> BootstrapTSDB(common::Logger logger);

}  // namespace orvald::data

#endif  // ORVALD_INTERNAL_DATA_DATA_H_
