#ifndef COMMON_LOGGER_H_
#define COMMON_LOGGER_H_

// The structured key=value logger. One record is one line:
//
//   INFO ts=2026-12-16T09:16:10Z caller=scanner/scanner.cc:42 service.id=host
//   service.name= service.version=0.3.3-2-g667791e trace.id= span.id= module=scan/xcode msg=...
//
// (on one line). The base logger carries the fixed pairs ts, caller, service.id, service.name,
// service.version, trace.id and span.id; derived loggers add pairs of their own after them
// (With) or write their message under a key of their own instead of "msg" (WithMessageKey).
// A record whose own items are odd in number gets "KEYVALS UNPAIRED" as the missing value.
// The default logger writes the same format to standard error without the fixed pairs.
//
// Loggers are cheap values; copies share the sink, and every line is written whole, so any
// number of threads may log at once.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <string>
#include "absl/strings/string_view.h"
#include <vector>

#include "absl/status/status.h"

namespace common {

enum class LogLevel { kDebug, kInfo, kWarn, kError, kFatal };

// "DEBUG", "INFO", "WARN", "ERROR", "FATAL".
absl::string_view LogLevelName(LogLevel level);

// One value of a record, in its plain text form. Texts stay as they are, numbers are printed
// in decimal, booleans as true/false, a status as its message.
class LogValue {
 public:
  LogValue(absl::string_view s) : text_(s) {}           // NOLINT: implicit on purpose
  LogValue(const std::string& s) : text_(s) {}         // NOLINT
  LogValue(const char* s) : text_(s ? s : "<nil>") {}  // NOLINT
  LogValue(bool b) : text_(b ? "true" : "false") {}    // NOLINT
  LogValue(int v) : text_(std::to_string(v)) {}        // NOLINT
  LogValue(long v) : text_(std::to_string(v)) {}       // NOLINT
  LogValue(long long v) : text_(std::to_string(v)) {}  // NOLINT
  LogValue(unsigned v) : text_(std::to_string(v)) {}   // NOLINT
  LogValue(unsigned long v) : text_(std::to_string(v)) {}       // NOLINT
  LogValue(unsigned long long v) : text_(std::to_string(v)) {}  // NOLINT
  LogValue(double v);                                           // NOLINT
  LogValue(const absl::Status& s) : text_(s.ok() ? "<nil>" : std::string(s.message())) {}  // NOLINT

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The identity printed in the fixed pairs of the base logger.
struct LogIdentity {
  std::string id;       // service.id: the host name
  std::string name;     // service.name
  std::string version;  // service.version
};

class Logger {
 public:
  // Receives one finished line, without its line feed.
  using Writer = std::function<void(absl::string_view line)>;

  // The base logger with the fixed pairs, writing to `writer`.
  static Logger Base(Writer writer, LogIdentity identity);

  // The base logger on standard output.
  static Logger BaseOnStdout(LogIdentity identity);

  // The process's default logger: standard error, no fixed pairs.
  static Logger Default();

  // A logger that writes to `writer` without fixed pairs (tests, tools).
  static Logger Plain(Writer writer);

  // Writes lines to a FILE*, each followed by a line feed and flushed.
  static Writer FileWriter(std::FILE* file);

  // A logger that adds key=value after the pairs this one carries.
  Logger With(absl::string_view key, LogValue value) const;

  // A logger that writes messages (Info, Error, ...) under `key` instead of "msg".
  Logger WithMessageKey(absl::string_view key) const;

  // Writes one record with the given key and value items.
  void Log(LogLevel level, std::initializer_list<LogValue> keyvals,
           std::source_location where = std::source_location::current()) const;
  void Log(LogLevel level, const std::vector<std::string>& keyvals,
           std::source_location where = std::source_location::current()) const;

  // One record with the message under the message key.
  void Debug(absl::string_view message,
             std::source_location where = std::source_location::current()) const;
  void Info(absl::string_view message,
            std::source_location where = std::source_location::current()) const;
  void Warn(absl::string_view message,
            std::source_location where = std::source_location::current()) const;
  void Error(absl::string_view message,
             std::source_location where = std::source_location::current()) const;
  // Logs at fatal level, then ends the process with status 1 without running clean-ups.
  [[noreturn]] void Fatal(absl::string_view message,
                          std::source_location where = std::source_location::current()) const;

 private:
  struct Sink;
  Logger(std::shared_ptr<const Sink> sink, std::vector<std::string> pairs,
         std::string message_key)
      : sink_(std::move(sink)), pairs_(std::move(pairs)), message_key_(std::move(message_key)) {}

  void Write(LogLevel level, const std::vector<std::string>& own,
             std::source_location where) const;

  std::shared_ptr<const Sink> sink_;
  std::vector<std::string> pairs_;  // key, value, key, value, ...
  std::string message_key_ = "msg";
};

// "folder/file:line" for a source location: the file's parent folder and name.
std::string CallerText(std::source_location where);

}  // namespace common

#endif  // COMMON_LOGGER_H_
