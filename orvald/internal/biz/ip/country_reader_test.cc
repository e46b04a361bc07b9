/*
 * Runs CountryReader against a two-network database that the fixture writes into a temporary
 * directory before each test. The tests open it, or a missing or junk path, and compare country
 * codes and error texts exactly, including when lookups run from several threads at once.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"
#include "orvald/internal/biz/ip/ip.h"
#include "orvald/internal/biz/ip/testing/country_db.h"

namespace orvald::ip {
namespace {

class CountryReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs on a database that was
    // not written.
    ASSERT_EQ(
        ip::testing::WriteCountryDb(db(), {{"81.2.69.0/24", "GB"}, {"2001:db8::/32", "US"}}),
        absl::OkStatus());
  }

  std::string db() const { return tree_.Path("countries.mmdb"); }

  common::testing::TempTree tree_;
};

TEST_F(CountryReaderTest, CountryCodes) {
  absl::StatusOr<std::unique_ptr<CountryReader>> reader = CountryReader::Open(db());
  ASSERT_TRUE(reader.ok()) << reader.status();
  struct Case {
    std::string address;
    absl::StatusOr<std::string> want;
  };
  const Case cases[] = {
      {"81.2.69.142", "GB"},
      {"::ffff:81.2.69.1", "GB"},
      {"2001:db8::1", "US"},
      {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "US"},
      {"::ffff:81.2.70.1", ""},
      {"10.0.0.1", ""},  // not in the database
      {"2001:db9::1", ""},
      {"not-an-ip", absl::UnknownError(R"(not an IP address: "not-an-ip")")},
      {"", absl::UnknownError(R"(not an IP address: "")")},
      {"81.2.69.142 ", absl::UnknownError(R"(not an IP address: "81.2.69.142 ")")},
      {std::string("81.2.69.142\0x", 13),
       absl::UnknownError(R"(not an IP address: "81.2.69.142\x00x")")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((*reader)->CountryCode(c.address), c.want) << c.address;
  }
}

TEST_F(CountryReaderTest, LookupsFromManyThreadsAtOnce) {
  absl::StatusOr<std::unique_ptr<CountryReader>> reader = CountryReader::Open(db());
  ASSERT_TRUE(reader.ok()) << reader.status();
  std::vector<std::string> codes(8);
  {
    // Declared in an inner scope because a jthread joins when destroyed: every thread has finished
    // before codes is read below.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < codes.size(); ++i) {
      // The index is copied since the loop goes on changing it; each thread writes only its own
      // element, so no lock is needed.
      threads.emplace_back([&, i] {
        absl::StatusOr<std::string> code =
            (*reader)->CountryCode(i % 2 == 0 ? "81.2.69.7" : "2001:db8::7");
        codes[i] = code.ok() ? *code : std::string(code.status().message());
      });
    }
  }
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], i % 2 == 0 ? "GB" : "US");
}

TEST_F(CountryReaderTest, OpenFailsOnMissingOrJunkFiles) {
  const std::string missing = tree_.Path("missing.mmdb");
  EXPECT_EQ(
      CountryReader::Open(missing).status(),
      absl::UnknownError("open " + missing + ": Error opening the specified MaxMind DB file"));
  tree_.Text("junk.mmdb", "this is not a database\n");
  const std::string junk = tree_.Path("junk.mmdb");
  EXPECT_EQ(CountryReader::Open(junk).status(),
            absl::UnknownError("open " + junk + ": The MaxMind DB file contains invalid metadata"));
}

}  // namespace
}  // namespace orvald::ip
