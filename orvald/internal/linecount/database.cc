/*
 * Indexes the entries of AllLanguages() by file name, extension, interpreter and language name,
 * and answers look-ups from those maps. The maps keep pointers to the entries, so the entries must
 * stay in place as long as the process runs. Features() looks a language up by address: an equal
 * copy is not found, and neither is the "#!" marker.
 */
#include "orvald/internal/linecount/database.h"

#include "absl/strings/ascii.h"

namespace orvald::linecount {

const Language& ShebangMarker() {
  static const Language* marker = [] {
    auto* lang = new Language();
    lang->name = "#!";
    return lang;
  }();
  return *marker;
}

const Database& Database::Get() {
  static const Database* db = new Database();
  return *db;
}

Database::Database() {
  for (const Language& lang : AllLanguages()) {
    for (const std::string& name : lang.filenames) by_filename_[name].push_back(&lang);
    for (const std::string& ext : lang.extensions) by_extension_[ext].push_back(&lang);
    // The first language to claim an interpreter keeps it, unlike file names and extensions, which
    // collect every claimant.
    for (const std::string& interp : lang.shebangs) by_interpreter_.try_emplace(interp, &lang);
    by_name_.try_emplace(lang.name, &lang);
    // Held by pointer because a once_flag cannot be moved, while the map moves its slots when it
    // grows.
    features_.emplace(&lang, std::make_unique<LazyFeatures>());
  }
  shebang_only_.push_back(&ShebangMarker());
}

absl::Span<const Language* const> Database::Candidates(absl::string_view name) const {
  if (auto it = by_filename_.find(name); it != by_filename_.end()) return it->second;
  // A leading dot starts no extension: ".bashrc" has none.
  size_t start = name.find_first_not_of('.');
  if (start == absl::string_view::npos) return {};
  absl::string_view rest = name.substr(start);
  size_t dot = rest.find('.');
  if (dot == absl::string_view::npos) return shebang_only_;
  // Longest extension first: "a.d.ts" tries "d.ts", then "ts".
  char lowered[256];
  while (dot != absl::string_view::npos) {
    absl::string_view ext = rest.substr(dot + 1);
    // "a." has an empty extension and ends with no candidates. The keys are stored as the database
    // spells them, so one with an upper-case letter would never match.
    if (!ext.empty() && ext.size() <= sizeof(lowered)) {
      for (size_t i = 0; i < ext.size(); ++i) {
        lowered[i] = absl::ascii_tolower(static_cast<unsigned char>(ext[i]));
      }
      if (auto it = by_extension_.find(absl::string_view(lowered, ext.size()));
          it != by_extension_.end()) {
        return it->second;
      }
    }
    dot = rest.find('.', dot + 1);
  }
  return {};
}

const Language* Database::ByInterpreter(absl::string_view interpreter) const {
  auto it = by_interpreter_.find(interpreter);
  return it == by_interpreter_.end() ? nullptr : it->second;
}

const Language* Database::ByName(absl::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

const CountingFeatures& Database::Features(const Language& language) const {
  LazyFeatures& lazy = *features_.at(&language);
  std::call_once(lazy.once,
                 [&] { lazy.features = std::make_unique<CountingFeatures>(language); });
  return *lazy.features;
}

}  // namespace orvald::linecount
