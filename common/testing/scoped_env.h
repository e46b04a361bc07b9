#ifndef COMMON_TESTING_SCOPED_ENV_H_
#define COMMON_TESTING_SCOPED_ENV_H_

// Test-only: an environment variable set for one scope. Tests that point HOME or PATH at a
// fixture use it; the variable's old value (or its absence) comes back at the end. Not for
// tests that run threads reading the environment while it changes.

#include <stdlib.h>

#include <optional>
#include <string>

namespace common::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Puts a variable out of the environment for its life.
class ScopedUnsetEnv {
 public:
  explicit ScopedUnsetEnv(const char* name) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    unsetenv(name);
  }
  ~ScopedUnsetEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
  }
  ScopedUnsetEnv(const ScopedUnsetEnv&) = delete;
  ScopedUnsetEnv& operator=(const ScopedUnsetEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace common::testing

#endif  // COMMON_TESTING_SCOPED_ENV_H_
