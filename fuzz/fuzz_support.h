#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

// What the fuzz targets share: one input split into several texts, and a temporary folder
// for the parsers that only read files.
//
// A target that needs several texts (a /proc tree, an ignore file and the paths matched
// against it) takes them from one input separated by "%%\n", so that a corpus file stays a
// readable text:
//
//   cpu  1 2 3 4
//   %%
//   MemTotal: 100 kB
//
// Targets run one input at a time on one thread; none of this is thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The first `n` sections of the input: the texts between the separators "%%\n". Sections the
// input lacks are empty; the last one holds the rest of the input, separators and all.
std::vector<std::string_view> Sections(const uint8_t* data, size_t size, size_t n);

// One folder for the whole process, made on first use under $TMPDIR (else /tmp) and removed
// with all it holds when the process exits normally (a crash leaves it behind, which is why
// fuzz/run.sh points TMPDIR into the build tree).
const std::string& TempFolder();

// Writes `text` to `path`, replacing the file, after making its missing parent folders. A
// failure ends the process: a target cannot go on without its files. Targets write the same
// paths for every input, so nothing of an earlier input is left to be read.
void WriteFile(const std::string& path, std::string_view text);

}  // namespace fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
