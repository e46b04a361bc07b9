#ifndef ORVALD_INTERNAL_SDKVM_TESTING_TOOL_TEST_H_
#define ORVALD_INTERNAL_SDKVM_TESTING_TOOL_TEST_H_

// Test-only: a fixture for tests that run the version managers. Each test gets a temporary
// folder holding "bin" (first on PATH, before /usr/bin and /bin, where stand-in programs go)
// and "home" (HOME), and a logger whose lines it can read.

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "common/logger.h"
#include "common/testing/scoped_env.h"
#include "common/testing/temp_tree.h"
#include "gtest/gtest.h"

namespace orvald::sdkvm::testing {

class ToolTest : public ::testing::Test {
 protected:
  ToolTest() : path_("PATH", tree_.Path("bin") + ":/usr/bin:/bin"), home_("HOME", Home()) {
    tree_.Dir("bin");
    tree_.Dir("home");
  }

  // The temporary folder, without a trailing "/", as scripts name it.
  std::string Root() const {
    std::string root = tree_.Path("");
    root.pop_back();
    return root;
  }

  std::string Home() const { return Root() + "/home"; }

  // An executable script bin/<name>.
  void Program(const std::string& name, const std::string& text) {
    tree_.Text("bin/" + name, text);
    ASSERT_EQ(chmod(tree_.Path("bin/" + name).c_str(), 0755), 0) << name;
  }

  // The file `rel` of the temporary folder; empty when it is missing.
  std::string Read(const std::string& rel) const {
    std::ifstream in(tree_.Path(rel));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A logger whose lines land in lines_.
  common::Logger logger() {
    return common::Logger::Plain([this](absl::string_view l) { lines_.emplace_back(l); });
  }

  common::testing::TempTree tree_;
  common::testing::ScopedEnv path_;
  common::testing::ScopedEnv home_;
  std::vector<std::string> lines_;
};

}  // namespace orvald::sdkvm::testing

#endif  // ORVALD_INTERNAL_SDKVM_TESTING_TOOL_TEST_H_
