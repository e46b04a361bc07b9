/*
 * Builds each log record as one line of text and passes it to a writer function. Factories create
 * a sink holding the writer and the choice of fixed pairs; With and WithMessageKey derive loggers
 * that share that sink but carry their own pairs or message key. The level methods and both Log
 * overloads all end in Write, which puts the level first, then the fixed pairs, the carried pairs
 * and the record's own items.
 */
#include "common/logger.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/time/clock.h"
#include "common/rfc3339.h"

namespace common {

// The part shared by a logger and those derived from it, held as const once built. `identity` is
// read only when `fixed_pairs` is true.
struct Logger::Sink {
  Writer writer;
  bool fixed_pairs = false;
  LogIdentity identity;
};

absl::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kFatal:
      return "FATAL";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "INFO";
}

LogValue::LogValue(double v) : text_(absl::StrFormat("%g", v)) {}

std::string CallerText(std::source_location where) {
  absl::string_view file = where.file_name();
  size_t slash = file.rfind('/');
  // With the slash at index 0, `slash - 1` would wrap round to npos and the search would find the
  // same slash again.
  if (slash != absl::string_view::npos && slash > 0) {
    size_t parent = file.rfind('/', slash - 1);
    file = file.substr(parent == absl::string_view::npos ? 0 : parent + 1);
  }
  return absl::StrCat(file, ":", where.line());
}

Logger::Writer Logger::FileWriter(std::FILE* file) {
  // One lock per file keeps lines from different loggers whole.
  auto mu = std::make_shared<std::mutex>();
  // The lambda holds the lock by shared pointer, so copies of this writer use the same mutex.
  // `file` is a plain pointer and must stay open as long as any copy may write.
  return [file, mu](absl::string_view line) {
    std::lock_guard<std::mutex> lock(*mu);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
  };
}

Logger Logger::Base(Writer writer, LogIdentity identity) {
  auto sink = std::make_shared<Sink>();
  sink->writer = std::move(writer);
  sink->fixed_pairs = true;
  sink->identity = std::move(identity);
  return Logger(std::move(sink), {}, "msg");
}

Logger Logger::BaseOnStdout(LogIdentity identity) {
  return Base(FileWriter(stdout), std::move(identity));
}

Logger Logger::Plain(Writer writer) {
  auto sink = std::make_shared<Sink>();
  sink->writer = std::move(writer);
  return Logger(std::move(sink), {}, "msg");
}

Logger Logger::Default() {
  // Built once, so default loggers share one lock on stderr, and not deleted, so it remains usable
  // while static objects are destroyed at exit.
  static const Writer* writer = new Writer(FileWriter(stderr));
  return Plain(*writer);
}

// Works on a copy of the pairs, leaving this logger unchanged. Key and value go in together, which
// keeps `pairs_` even in length.
Logger Logger::With(absl::string_view key, LogValue value) const {
  std::vector<std::string> pairs = pairs_;
  pairs.emplace_back(key);
  pairs.push_back(value.text());
  return Logger(sink_, std::move(pairs), message_key_);
}

Logger Logger::WithMessageKey(absl::string_view key) const {
  return Logger(sink_, pairs_, std::string(key));
}

void Logger::Log(LogLevel level, std::initializer_list<LogValue> keyvals,
                 std::source_location where) const {
  std::vector<std::string> own;
  own.reserve(keyvals.size());
  for (const LogValue& v : keyvals) own.push_back(v.text());
  Write(level, own, where);
}

void Logger::Log(LogLevel level, const std::vector<std::string>& keyvals,
                 std::source_location where) const {
  Write(level, keyvals, where);
}

void Logger::Write(LogLevel level, const std::vector<std::string>& own,
                   std::source_location where) const {
  std::string line(LogLevelName(level));
  auto add = [&line](absl::string_view key, absl::string_view value) {
    absl::StrAppend(&line, " ", key, "=", value);
  };
  if (sink_->fixed_pairs) {
    add("ts", FormatRfc3339(absl::Now(), absl::LocalTimeZone()));
    add("caller", CallerText(where));
    add("service.id", sink_->identity.id);
    add("service.name", sink_->identity.name);
    add("service.version", sink_->identity.version);
    add("trace.id", "");
    add("span.id", "");
  }
  // Testing `i + 1 < size` also handles an empty list, where `size - 1` would wrap round.
  for (size_t i = 0; i + 1 < pairs_.size(); i += 2) add(pairs_[i], pairs_[i + 1]);
  // Unlike the carried pairs, these come from the caller and may be odd in number: "a", "1", "c"
  // gives a=1 c=KEYVALS UNPAIRED.
  for (size_t i = 0; i < own.size(); i += 2) {
    add(own[i], i + 1 < own.size() ? absl::string_view(own[i + 1]) : "KEYVALS UNPAIRED");
  }
  sink_->writer(line);
}

void Logger::Debug(absl::string_view message, std::source_location where) const {
  Write(LogLevel::kDebug, {message_key_, std::string(message)}, where);
}
void Logger::Info(absl::string_view message, std::source_location where) const {
  Write(LogLevel::kInfo, {message_key_, std::string(message)}, where);
}
void Logger::Warn(absl::string_view message, std::source_location where) const {
  Write(LogLevel::kWarn, {message_key_, std::string(message)}, where);
}
void Logger::Error(absl::string_view message, std::source_location where) const {
  Write(LogLevel::kError, {message_key_, std::string(message)}, where);
}
void Logger::Fatal(absl::string_view message, std::source_location where) const {
  Write(LogLevel::kFatal, {message_key_, std::string(message)}, where);
  // _exit does not flush stdio buffers, so output still waiting in any open stream is pushed out
  // first.
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace common
