#ifndef COMMON_TESTING_TEMP_DIR_H_
#define COMMON_TESTING_TEMP_DIR_H_

// Test-only: a fresh temporary folder, removed with everything in it at the end.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "gtest/gtest.h"

namespace common::testing {

class TempDir {
 public:
  // Made with mkdtemp in `parent` (which ends with "/"), named `prefix` followed by "." and six
  // random characters, mode 0700. A folder that cannot be made fails the test.
  explicit TempDir(const std::string& prefix = "orvald_test",
                   const std::string& parent = ::testing::TempDir()) {
    std::string pattern = parent + prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

  // The path of `rel` inside the folder.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes `text` to `rel` (the folders on the way are made) and returns its path.
  std::string Write(const std::string& rel, const std::string& text) const {
    const std::string file = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
  }

 private:
  std::string path_;
};

}  // namespace common::testing

#endif  // COMMON_TESTING_TEMP_DIR_H_
