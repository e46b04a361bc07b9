// Force-included into every C++ file of the libFuzzer build (ORVALD_FUZZ).
//
// clang 14 lacks __builtin_source_location, so libstdc++ 12's <source_location> is empty
// under it, while the logger takes a std::source_location on every call. This supplies the
// class from the builtins clang 14 does have; it only names the caller in log lines, which
// no fuzz target looks at. A toolchain that has the real one is left alone.

#ifndef FUZZ_SOURCE_LOCATION_COMPAT_H_
#define FUZZ_SOURCE_LOCATION_COMPAT_H_

#ifdef __cplusplus
#include <version>

#ifndef __cpp_lib_source_location
#include <cstdint>

namespace std {

struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           uint_least32_t line = __builtin_LINE(),
                                           uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  uint_least32_t line_ = 0;
  uint_least32_t column_ = 0;
};

}  // namespace std

#endif  // __cpp_lib_source_location
#endif  // __cplusplus

#endif  // FUZZ_SOURCE_LOCATION_COMPAT_H_
