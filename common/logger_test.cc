/*
 * Checks the exact text of log lines by collecting them in memory in place of a file. Covered are
 * the base logger's full line, the plain logger with its keys, levels and odd item counts, and the
 * shortened caller text.
 */
#include "common/logger.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace common {
namespace {

using ::testing::MatchesRegex;

// The writer keeps a pointer to this object, so a Capture must outlive the loggers made from it
// and must not be moved.
struct Capture {
  std::vector<std::string> lines;
  Logger::Writer writer() {
    return [this](absl::string_view line) { lines.emplace_back(line); };
  }
};

TEST(LoggerTest, BaseLineCarriesFixedPairsThenOwnPairs) {
  Capture out;
  Logger base = Logger::Base(out.writer(), {"host1", "", "0.3.3-2-g667791e"});
  base.With("module", "scan/xcode").Info("hello world");
  // Must stay directly below the logging call, whose line number the caller pair is expected to
  // show.
  const int line = __LINE__ - 1;
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_THAT(out.lines[0],
              MatchesRegex("INFO ts=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                           "(Z|[+-][0-9]{2}:[0-9]{2}) caller=common/logger_test.cc:" +
                           std::to_string(line) +
                           " service.id=host1 service.name= service.version=0.3.3-2-g667791e"
                           " trace.id= span.id= module=scan/xcode msg=hello world"));
}

TEST(LoggerTest, MessageKeyLevelsAndUnpairedValues) {
  Capture out;
  Logger plain = Logger::Plain(out.writer());
  plain.WithMessageKey("biz/clean").Error("boom");
  plain.With("module", "m").Warn("w");
  plain.Log(LogLevel::kDebug, {"a", 1, "b", true, "c"});
  // Log at kFatal only writes the record; ending the process belongs to Fatal().
  plain.Log(LogLevel::kFatal, {"err", absl::UnknownError("exit status 1")});
  EXPECT_THAT(out.lines, ::testing::ElementsAre("ERROR biz/clean=boom", "WARN module=m msg=w",
                                                "DEBUG a=1 b=true c=KEYVALS UNPAIRED",
                                                "FATAL err=exit status 1"));
}

TEST(LoggerTest, CallerIsParentFolderAndFile) {
  EXPECT_THAT(CallerText(std::source_location::current()),
              MatchesRegex("common/logger_test.cc:[0-9]+"));
}

}  // namespace
}  // namespace common
