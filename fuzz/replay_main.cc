// The main of the fuzz targets outside the libFuzzer build: runs LLVMFuzzerTestOneInput once
// on every file named on the command line, and on every regular file inside every folder
// named there (not recursively, in name order), so that ctest replays the committed corpora.
// Exits 0 when every input ran; a finding that is back shows as a sanitizer report or a
// crash. Each input is copied into a buffer of exactly its size, so that reading past its
// end is caught.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool RunFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    std::error_code error;
    if (!fs::is_directory(arg, error)) {
      files.push_back(arg);
      continue;
    }
    std::vector<fs::path> inside;
    for (const fs::directory_entry& entry : fs::directory_iterator(arg, error)) {
      if (entry.is_regular_file()) inside.push_back(entry.path());
    }
    if (error) {
      std::fprintf(stderr, "cannot list %s: %s\n", arg.c_str(), error.message().c_str());
      return 1;
    }
    std::sort(inside.begin(), inside.end());
    files.insert(files.end(), inside.begin(), inside.end());
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 1;
  }
  for (const fs::path& file : files) {
    if (!RunFile(file)) return 1;
  }
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
