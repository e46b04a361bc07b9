/*
 * Tests the decoding mainly through YAML text written to a real file, so that the typing of YAML
 * scalars is covered together with the protobuf parsing: an unquoted 1s must arrive as text for a
 * duration field to take it. The last test hands over a JSON tree directly instead. Table cases
 * put their input in SCOPED_TRACE, so a failure shows which text caused it.
 */
#include "orvald/internal/conf/bootstrap.h"

#include <memory>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "orvald/internal/conf/loader.h"

namespace orvald::conf {
namespace {

using ::testing::StartsWith;

// Loads `yaml` through a real file, as the daemon does, and decodes it.
absl::StatusOr<Bootstrap> DecodeYaml(const std::string& yaml) {
  const common::testing::TempDir dir("bootstrap_test");
  dir.Write("config.yaml", yaml);
  // The loader and the folder may go when this returns: Load() has read the files in full and the
  // message is returned by value.
  absl::StatusOr<std::unique_ptr<Loader>> loader =
      Loader::Load(dir.path(), common::Logger::Plain([](auto) {}));
  if (!loader.ok()) return loader.status();
  return DecodeBootstrap((*loader)->tree());
}

TEST(DecodeBootstrapTest, SnakeAndCamelCaseKeysAndDurations) {
  for (const char* read_key : {"read_timeout", "readTimeout"}) {
    for (const char* write_key : {"write_timeout", "writeTimeout"}) {
      SCOPED_TRACE(std::string(read_key) + " " + write_key);
      // The literal ends in four spaces, which puts read_key at the depth of addr, inside redis.
      absl::StatusOr<Bootstrap> b = DecodeYaml(std::string(R"(
server:
  http: {addr: ":8000", timeout: 2s}
  grpc: {network: tcp, addr: "127.0.0.1:9000", timeout: 1s}
data:
  database: {driver: sqlite3, source: "file:x.db"}
  redis:
    addr: 127.0.0.1:6379
    )") + read_key + ": 0.2s\n    " + write_key + ": 1.5s\n");
      ASSERT_TRUE(b.ok()) << b.status();
      EXPECT_EQ(b->server().http().timeout().seconds(), 2);
      EXPECT_EQ(b->server().grpc().network(), "tcp");
      EXPECT_EQ(b->server().grpc().addr(), "127.0.0.1:9000");
      EXPECT_EQ(b->server().grpc().timeout().seconds(), 1);
      EXPECT_EQ(b->server().grpc().timeout().nanos(), 0);
      EXPECT_EQ(b->data().database().driver(), "sqlite3");
      EXPECT_EQ(b->data().database().source(), "file:x.db");
      EXPECT_EQ(b->data().redis().addr(), "127.0.0.1:6379");
      EXPECT_EQ(b->data().redis().read_timeout().seconds(), 0);
      // 0.2s splits into 0 seconds and 200,000,000 nanoseconds, 1.5s into 1 and 500,000,000.
      EXPECT_EQ(b->data().redis().read_timeout().nanos(), 200000000);
      EXPECT_EQ(b->data().redis().write_timeout().seconds(), 1);
      EXPECT_EQ(b->data().redis().write_timeout().nanos(), 500000000);
    }
  }
}

// An absent timeout and a timeout of 0s both read as 0 seconds; only has_timeout() tells them
// apart, so the cases check both.
TEST(DecodeBootstrapTest, TimeoutPresence) {
  struct Case {
    std::string grpc;
    bool has_timeout;
    int64_t seconds;
  };
  const std::vector<Case> cases = {
      {"{addr: \":0\"}", false, 0},
      {"{timeout: }", false, 0},  // a YAML null is no value at all
      {"{timeout: 0s}", true, 0},
      {"{timeout: 3s}", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grpc);
    absl::StatusOr<Bootstrap> b =
        DecodeYaml("server:\n  grpc: " + c.grpc + "\ndata:\n  database: {driver: sqlite3}\n");
    ASSERT_TRUE(b.ok()) << b.status();
    EXPECT_EQ(b->server().grpc().has_timeout(), c.has_timeout);
    EXPECT_EQ(b->server().grpc().timeout().seconds(), c.seconds);
  }
}

TEST(DecodeBootstrapTest, Failures) {
  // The first three cases have a database and lack server.grpc, the last two the reverse. A null
  // section counts as missing, an empty one, {}, as present.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data: {database: {}}\n", "missing configuration section: server.grpc"},
      {"server: {http: {}}\ndata: {database: {}}\n", "missing configuration section: server.grpc"},
      {"server: {grpc: }\ndata: {database: {}}\n", "missing configuration section: server.grpc"},
      {"server: {grpc: {}}\n", "missing configuration section: data.database"},
      {"server: {grpc: {}}\ndata: {database: ~, redis: {}}\n",
       "missing configuration section: data.database"},
  };
  for (const auto& [yaml, message] : cases) {
    SCOPED_TRACE(yaml);
    absl::StatusOr<Bootstrap> b = DecodeYaml(yaml);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.status().message(), message);
  }
}

TEST(DecodeBootstrapTest, BadValuesFailToDecode) {
  // 1m is not a count of seconds, 1 arrives as a number where a duration needs text, the third
  // gives an object for a text field and the last an array for a message.
  for (const char* grpc : {"{timeout: 1m}", "{timeout: 1}", "{addr: {a: b}}", "[1]"}) {
    SCOPED_TRACE(grpc);
    absl::StatusOr<Bootstrap> b =
        DecodeYaml(std::string("server:\n  grpc: ") + grpc + "\ndata:\n  database: {}\n");
    ASSERT_FALSE(b.ok());
    EXPECT_THAT(std::string(b.status().message()), StartsWith("decode config: "));
  }
}

TEST(DecodeBootstrapTest, UnknownKeysAndNullsAreIgnored) {
  // The null inside the array survives the clean-up, which removes object members only, but it
  // lies under a key the parser ignores.
  absl::StatusOr<Bootstrap> b = DecodeBootstrap(nlohmann::json::parse(R"({
    "server": {"grpc": {"addr": null, "port": 1, "extra": {"x": [1, null]}}, "http": null},
    "data": {"database": {"driver": "sqlite3", "source": null}},
    "logging": {"level": "debug"}
  })"));
  ASSERT_TRUE(b.ok()) << b.status();
  EXPECT_TRUE(b->server().has_grpc());
  EXPECT_FALSE(b->server().has_http());
  EXPECT_EQ(b->server().grpc().addr(), "");
  EXPECT_EQ(b->data().database().driver(), "sqlite3");
}

}  // namespace
}  // namespace orvald::conf
