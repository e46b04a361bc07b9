#ifndef ORVALD_INTERNAL_LINECOUNT_DATABASE_H_
#define ORVALD_INTERNAL_LINECOUNT_DATABASE_H_

// Look-ups into the language database: which languages a file name may be, which language
// a "#!" interpreter names, and each language's prepared counting features. Built once, on
// first use, and read-only afterwards, except that a language's counting features are
// prepared when first asked for (safely, from any thread): a count meets few languages.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "orvald/internal/linecount/counter.h"
#include "orvald/internal/linecount/language.h"

namespace orvald::linecount {

// The candidate of a file whose name has no extension and is no known file name: its "#!"
// line decides.
const Language& ShebangMarker();

class Database {
 public:
  static const Database& Get();

  // The candidate languages of a file name, in database order: the languages that know the
  // exact name; else those of its longest known extension, lower-cased ("x.d.ts" tries "d.ts"
  // before "ts"); else, for a name without extension (or only a leading dot and a word),
  // the "#!" marker; else none.
  absl::Span<const Language* const> Candidates(absl::string_view name) const;

  // The language of a "#!" interpreter ("sh", "python3"), or null.
  const Language* ByInterpreter(absl::string_view interpreter) const;

  // The language called `name`, or null.
  const Language* ByName(absl::string_view name) const;

  // The counting features of a language of the database.
  const CountingFeatures& Features(const Language& language) const;

 private:
  struct LazyFeatures {
    std::once_flag once;
    std::unique_ptr<CountingFeatures> features;
  };

  Database();

  absl::flat_hash_map<std::string, std::vector<const Language*>> by_filename_;
  absl::flat_hash_map<std::string, std::vector<const Language*>> by_extension_;
  absl::flat_hash_map<std::string, const Language*> by_interpreter_;
  absl::flat_hash_map<std::string, const Language*> by_name_;
  absl::flat_hash_map<const Language*, std::unique_ptr<LazyFeatures>> features_;
  std::vector<const Language*> shebang_only_;
};

}  // namespace orvald::linecount

#endif  // ORVALD_INTERNAL_LINECOUNT_DATABASE_H_
