/*
 * Cuts one fuzz input into string views and keeps one scratch folder per process for targets that
 * hand files to a parser. The views point into the input, so they stay valid only as long as it
 * does. A failure to make the folder or a file goes through Die, which aborts, so callers get no
 * error to check.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparator = "%%\n";

[[noreturn]] void Die(const std::string& what, const std::error_code& error) {
  std::fprintf(stderr, "fuzz support: %s: %s\n", what.c_str(), error.message().c_str());
  std::abort();
}

// Owns the folder; the static instance's destructor removes it at exit.
class Folder {
 public:
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                        "/orvald_fuzz.XXXXXX";
    // mkdtemp overwrites the six X's in place, so templ holds the real folder name once it
    // succeeds.
    if (mkdtemp(templ.data()) == nullptr) {
      Die("mkdtemp " + templ, std::error_code(errno, std::generic_category()));
    }
    path_ = templ;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::vector<std::string_view> Sections(const uint8_t* data, size_t size, size_t n) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> sections;
  sections.reserve(n);
  // Stops one short of n so the last section keeps later separators: with n = 2, "a%%\nb%%\nc"
  // gives "a" and "b%%\nc".
  while (sections.size() + 1 < n) {
    const size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    sections.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  if (sections.size() < n) sections.push_back(rest);
  sections.resize(n);
  return sections;
}

const std::string& TempFolder() {
  static const Folder folder;
  return folder.path();
}

void WriteFile(const std::string& path, std::string_view text) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) Die("create folders for " + path, error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so the check below also sees a write that fails only at that
  // point.
  out.close();
  if (!out) Die("write " + path, std::error_code(EIO, std::generic_category()));
}

}  // namespace fuzz
