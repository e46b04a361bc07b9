/*
 * Runs `git show` over batches of commits and turns its NUL-separated output into file lists and
 * counts per commit. ReadCommitChanges makes two passes: a numstat pass over the given hashes
 * fills both fields of each result, then a name-only pass over the merges replaces just the count,
 * so the order of the passes matters. The Take helpers share one cursor, a view that each moves
 * past what it has read. A helper that returns false ends the whole parse with an error, and no
 * partial result is returned.
 */
#include "orvald/internal/git/changes.h"

#include <algorithm>
#include <utility>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "common/process.h"
#include "common/status.h"
#include "orvald/internal/git/run.h"

namespace orvald::git {
namespace {

// Each commit starts with \x01, its hash and a NUL; file entries follow.
constexpr char kFormat[] = "--format=%x01%H";
// Hashes a command takes: far below the system's limit on one command line.
constexpr size_t kHashesPerRun = 2000;

// Quotes at most 100 bytes from where parsing stopped. The helper that failed may already have
// taken the start of the bad entry, so the quote can begin in its middle.
absl::Status Malformed(absl::string_view rest) {
  return common::Error(absl::StrCat("unexpected diff output: ", rest.substr(0, 100)));
}

// Takes the text up to the next NUL, and the NUL.
bool TakeField(absl::string_view* in, absl::string_view* field) {
  const size_t nul = in->find('\0');
  // A field without its closing NUL is cut-off output: fail, with both views left as they were.
  if (nul == absl::string_view::npos) return false;
  *field = in->substr(0, nul);
  in->remove_prefix(nul + 1);
  return true;
}

// A commit's header: \x01, the hash, a NUL, and the separator git writes before a
// non-empty file list (a line feed, or a NUL for a combined diff).
bool TakeHeader(absl::string_view* in, std::string* hash) {
  if (in->empty() || in->front() != '\x01') return false;
  in->remove_prefix(1);
  absl::string_view h;
  if (!TakeField(in, &h) || h.empty()) return false;
  *hash = std::string(h);
  // In "\x01h\0\n1\t2\tp\0" this drops the line feed, so the first entry starts at its count. A
  // commit without files is followed by the next \x01 or by the end, and then nothing is dropped.
  if (!in->empty() && (in->front() == '\n' || in->front() == '\0')) in->remove_prefix(1);
  return true;
}

// "<added>\t<deleted>\t" and then "<path>\0", or "\0<old>\0<new>\0" for a rename.
bool TakeNumstat(absl::string_view* in, FileChange* out) {
  const size_t t1 = in->find('\t');
  if (t1 == absl::string_view::npos) return false;
  const size_t t2 = in->find('\t', t1 + 1);
  if (t2 == absl::string_view::npos) return false;
  const absl::string_view added = in->substr(0, t1);
  const absl::string_view deleted = in->substr(t1 + 1, t2 - t1 - 1);
  in->remove_prefix(t2 + 1);
  // Git writes "-" for both counts of a binary file; they then stay 0. A "-" on one side only
  // falls through to the number parser and fails, as does a count too large for 32 bits.
  if (added == "-" && deleted == "-") {
    out->binary = true;
  } else if (!absl::SimpleAtoi(added, &out->added) || !absl::SimpleAtoi(deleted, &out->deleted)) {
    return false;
  }
  absl::string_view path;
  // With "1\t0\t\0old\0new\0" the view now starts at the NUL after the second tab. The old path is
  // read only to step over it, and "new" becomes the path.
  if (!in->empty() && in->front() == '\0') {  // a rename: old, then new
    in->remove_prefix(1);
    absl::string_view old_path;
    if (!TakeField(in, &old_path)) return false;
  }
  if (!TakeField(in, &path)) return false;
  out->path = std::string(path);
  return true;
}

// Stops at the first failing run. 4500 hashes make runs of 2000, 2000 and 500. An empty list makes
// no run at all, which matters because `git show` without a revision would show HEAD.
template <typename Fn>
absl::Status RunInChunks(const std::vector<std::string>& hashes, Fn run) {
  for (size_t i = 0; i < hashes.size(); i += kHashesPerRun) {
    const size_t end = std::min(hashes.size(), i + kHashesPerRun);
    absl::Status s = run(std::vector<std::string>(hashes.begin() + i, hashes.begin() + end));
    if (!s.ok()) return s;
  }
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<absl::flat_hash_map<std::string, std::vector<FileChange>>> ParseNumstat(
    absl::string_view output) {
  absl::flat_hash_map<std::string, std::vector<FileChange>> out;
  while (!output.empty()) {
    std::string hash;
    if (!TakeHeader(&output, &hash)) return Malformed(output);
    // Creates the entry before any file is read, so a commit that changed nothing is still in the
    // map, with an empty list.
    std::vector<FileChange>& files = out[hash];
    // Every entry starts with a count or "-", never with the next commit's \x01.
    while (!output.empty() && output.front() != '\x01') {
      FileChange change;
      if (!TakeNumstat(&output, &change)) return Malformed(output);
      files.push_back(std::move(change));
    }
  }
  return out;
}

// Same walk as ParseNumstat, but each entry is a single path that is counted and dropped:
// "\x01h\0\0a\0b\0\x01g\0" gives 2 for h and 0 for g.
absl::StatusOr<absl::flat_hash_map<std::string, uint32_t>> ParseListedCounts(
    absl::string_view output) {
  absl::flat_hash_map<std::string, uint32_t> out;
  while (!output.empty()) {
    std::string hash;
    if (!TakeHeader(&output, &hash)) return Malformed(output);
    uint32_t& n = out[hash];
    while (!output.empty() && output.front() != '\x01') {
      absl::string_view path;
      if (!TakeField(&output, &path)) return Malformed(output);
      ++n;
    }
  }
  return out;
}

absl::StatusOr<absl::flat_hash_map<std::string, CommitChanges>> ReadCommitChanges(
    const std::string& repo, const std::vector<std::string>& hashes,
    const std::vector<std::string>& merges) {
  absl::flat_hash_map<std::string, CommitChanges> out;
  absl::Status s = RunInChunks(hashes, [&](std::vector<std::string> chunk) -> absl::Status {
    // The explicit flags override the user's settings, and -z gives the NULs the parser relies on.
    // Without --diff-merges=first-parent a merge would be shown as a combined diff rather than
    // against its first parent.
    std::vector<std::string> args = {"show",          "--numstat",         "-z",
                                     "--no-color",    "--no-show-signature", "--no-ext-diff",
                                     "--no-textconv", "--no-relative",     "--find-renames",
                                     "--diff-merges=first-parent",         kFormat};
    for (std::string& h : chunk) args.push_back(std::move(h));
    common::ProcessResult r = Run(repo, std::move(args));
    if (!r.status.ok()) return r.status;
    absl::StatusOr<absl::flat_hash_map<std::string, std::vector<FileChange>>> parsed =
        ParseNumstat(r.output);
    if (!parsed.ok()) return parsed.status();
    // The keys are the full hashes git prints for %H, not the strings that were passed in.
    for (auto& [hash, files] : *parsed) {
      CommitChanges& c = out[hash];
      // Counted before the move on the next line empties the list.
      c.listed_files = static_cast<uint32_t>(files.size());
      c.files = std::move(files);
    }
    return absl::OkStatus();
  });
  if (!s.ok()) return s;
  s = RunInChunks(merges, [&](std::vector<std::string> chunk) -> absl::Status {
    std::vector<std::string> args = {"show",         "--cc",          "--name-only", "-z",
                                     "--no-color",   "--no-show-signature", "--no-ext-diff",
                                     "--no-textconv", "--no-relative", "--find-renames", kFormat};
    for (std::string& h : chunk) args.push_back(std::move(h));
    common::ProcessResult r = Run(repo, std::move(args));
    if (!r.status.ok()) return r.status;
    absl::StatusOr<absl::flat_hash_map<std::string, uint32_t>> parsed =
        ParseListedCounts(r.output);
    if (!parsed.ok()) return parsed.status();
    // Only the count changes; the files found against the first parent stay.
    for (const auto& [hash, n] : *parsed) out[hash].listed_files = n;
    return absl::OkStatus();
  });
  if (!s.ok()) return s;
  return out;
}

}  // namespace orvald::git
