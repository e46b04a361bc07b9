#ifndef ORVALD_INTERNAL_LINECOUNT_COUNTER_H_
#define ORVALD_INTERNAL_LINECOUNT_COUNTER_H_

// Counts one file's lines as code, comment or blank, and its complexity, by its language's
// syntax.
//
// A line is blank when it holds only white space; a comment line when everything on it that
// is not white space belongs to comments; a code line otherwise (code followed by a comment
// is code, and so is a line inside a string that spans lines). Comment markers inside strings
// are code. Block comments nest only where the language nests them. Where several markers
// fit at one place the longest wins. A marker that starts with a word character ([A-Za-z0-9_])
// must start a word, and one made of word characters only must also end one ("if" counts
// neither in "elif" nor in "ifdef"); punctuation ("&&", "?") matches anywhere in code. A
// string opened and closed by one same quote character other than "`" ends with its line
// unless a backslash escapes the line feed, so a stray apostrophe in prose costs one line, not
// the rest of the file. Complexity adds one for every complexity token met in code (outside
// comments and strings). A last line without a line feed counts as a line; an empty file has
// no lines; a leading UTF-8 byte order mark is skipped. A file is binary when a zero byte
// occurs within its first 10,000 bytes; a binary file's counts are left at zero.

#include <cstdint>
#include <memory>

#include "absl/strings/string_view.h"
#include "orvald/internal/linecount/language.h"

namespace orvald::linecount {

struct Counts {
  int64_t lines = 0;
  int64_t code = 0;
  int64_t comment = 0;
  int64_t blank = 0;
  int64_t complexity = 0;
  bool binary = false;
};

// The language's syntax prepared for counting. Build it once per language and share it:
// Count() only reads it, so any number of threads may count with one object at once.
// Copies are cheap and share the prepared, immutable tables.
class CountingFeatures {
 public:
  explicit CountingFeatures(const Language& language);

 private:
  friend Counts Count(const CountingFeatures& features, absl::string_view content);
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// A file with a zero byte among its first kBinaryWindow bytes is binary: Count() marks it
// so and counts nothing.
inline constexpr size_t kBinaryWindow = 10000;

Counts Count(const CountingFeatures& features, absl::string_view content);

}  // namespace orvald::linecount

#endif  // ORVALD_INTERNAL_LINECOUNT_COUNTER_H_
