#include "orvald/internal/data/data.h"

#include <errno.h>
#include <sys/stat.h>

#include <utility>

#include "absl/strings/cord.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/time/time.h"
#include "common/quote.h"
#include "common/status.h"
#include "orvald/internal/data/schema.h"

namespace orvald::data {
namespace {

constexpr absl::string_view kSchemaFailurePayload = "orvald/data/schema-failure";

// Creates `path` and any missing parent, each with mode 0755 (less the umask). A part that
// exists but is no folder fails with "mkdir <part>: not a directory"; any other failure is
// the system's own, on the part it happened to.
absl::Status MakeFolder(const std::string& path) {
  size_t end = 0;
  do {
    end = path.find('/', end + 1);
    const std::string part = path.substr(0, end);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return common::PathError("mkdir", part, ENOTDIR);
      continue;
    }
    if (mkdir(part.c_str(), 0755) != 0) {
      const int err = errno;
      // Someone else may have made it in between; that is just as good.
      if (err == EEXIST && stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return common::PathError("mkdir", part, err);
    }
  } while (end != std::string::npos);
  return absl::OkStatus();
}

// `path` as the path of a "file:" URI: SQLite decodes %HH there and ends the path at "?" or
// "#", so those three characters are written escaped.
std::string FileUri(absl::string_view path) {
  return absl::StrCat("file:",
                      absl::StrReplaceAll(path, {{"%", "%25"}, {"?", "%3f"}, {"#", "%23"}}));
}

absl::Status SchemaFailure(const absl::Status& cause) {
  absl::Status s =
      common::Error(absl::StrCat("failed creating schema resources: ", cause.message()));
  s.SetPayload(kSchemaFailurePayload, absl::Cord());
  return s;
}

absl::Status MigrateTraffic(Client& client) {
  return client.WithConnection(
      [](Connection& conn) { return Migrate(conn, TrafficSchema(), StderrStatementSink()); });
}

// `client` handed out with the clean-up both databases share.
common::Started<Database> Start(std::unique_ptr<Client> client, const common::Logger& logger) {
  Client* raw = client.get();
  common::Started<Database> started;
  started.value = std::make_unique<Database>(std::move(client));
  started.cleanup = [raw, logger] {
    if (absl::Status s = raw->Close(); !s.ok()) {
      logger.Log(common::LogLevel::kError, {"msg", "close the data resources", "error", s});
    }
    logger.Info("closing the data resources");
  };
  return started;
}

}  // namespace

bool IsSchemaFailure(const absl::Status& status) {
  return status.GetPayload(kSchemaFailurePayload).has_value();
}

absl::StatusOr<common::Started<Database>> NewData(const conf::Data& data, common::Logger logger,
                                                  const std::string& folder) {
  // The two databases log the same clean-up message; the pair tells them apart.
  logger = logger.With("module", "data").With("database", "file");
  if (absl::Status s = MakeFolder(folder); !s.ok()) return s;
  const std::string& driver = data.database().driver();
  if (driver != "sqlite3") {
    return common::Error(absl::StrCat("unsupported driver: ", common::Quote(driver)));
  }
  absl::StatusOr<std::unique_ptr<Client>> client =
      Client::Open(FileUri(folder + "/orvald.db") + "?cache=shared&_fk=1", absl::LocalTimeZone());
  if (!client.ok()) return SchemaFailure(client.status());
  if (absl::Status s = MigrateTraffic(**client); !s.ok()) {
    (*client)->Close().IgnoreError();
    return SchemaFailure(s);
  }
  return Start(std::move(*client), logger);
}

absl::StatusOr<common::Started<Database>> BootstrapTSDB(common::Logger logger) {
  logger = logger.With("module", "data").With("database", "memory");
  absl::StatusOr<std::unique_ptr<Client>> client =
      Client::Open("file::memory:?cache=shared&_fk=1", absl::LocalTimeZone());
  if (!client.ok()) return common::Annotate("initailize tsdb", client.status());
  if (absl::Status s = MigrateTraffic(**client); !s.ok()) {
    (*client)->Close().IgnoreError();
    return common::Annotate("initailize tsdb, migrate schema", s);
  }
  return Start(std::move(*client), logger);
}

}  // namespace orvald::data
