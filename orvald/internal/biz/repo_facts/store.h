#ifndef ORVALD_INTERNAL_BIZ_REPO_FACTS_STORE_H_
#define ORVALD_INTERNAL_BIZ_REPO_FACTS_STORE_H_

// Keeps repository facts on disk so that a restarted daemon does not read every history
// again. One file per repository and kind of facts, in a folder of the user's cache
// (ordinarily ~/.cache/orvald): `<hash of the path>.<kind>`.
//
// Each file holds the repository's path, the key the facts were read under (everything they
// depend on, as one text), the stamp of the repository's files at the time, and the facts,
// with a checksum over it all. A file that is not whole, not ours, of another version or
// another repository reads as absent and is replaced by the next save. Removing the folder
// loses nothing but time. Files are written whole and then renamed into place, so a reader
// never sees half a file.
//
// Thread-safe; saves of one file from several threads leave one whole save.

#include <optional>
#include <string>

#include "orvald/internal/biz/repo_facts/facts.h"
#include "orvald/internal/git/refs.h"

namespace orvald::repo_facts {

template <typename T>
struct Stored {
  std::string key;
  git::Stamp stamp;
  T facts;
};

// The cache folder: $XDG_CACHE_HOME/orvald, or $HOME/.cache/orvald; empty when neither is
// known.
std::string DefaultStoreFolder();

class Store {
 public:
  // `folder` is made (0700) on the first save; an empty folder keeps nothing.
  explicit Store(std::string folder);

  std::optional<Stored<HistoryFacts>> LoadHistory(const std::string& repo) const;
  std::optional<Stored<StatusTree>> LoadStatusTree(const std::string& repo) const;
  std::optional<Stored<DetailTree>> LoadDetailTree(const std::string& repo) const;

  // Best effort: a save that fails leaves the old file, or none.
  void Save(const std::string& repo, const Stored<HistoryFacts>& s) const;
  void Save(const std::string& repo, const Stored<StatusTree>& s) const;
  void Save(const std::string& repo, const Stored<DetailTree>& s) const;

  // The file that holds `kind` ("history", "status", "detail") of `repo`.
  std::string PathOf(const std::string& repo, const char* kind) const;

 private:
  const std::string folder_;
};

}  // namespace orvald::repo_facts

#endif  // ORVALD_INTERNAL_BIZ_REPO_FACTS_STORE_H_
