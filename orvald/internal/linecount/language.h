#ifndef ORVALD_INTERNAL_LINECOUNT_LANGUAGE_H_
#define ORVALD_INTERNAL_LINECOUNT_LANGUAGE_H_

// The line counter's language database: for every language, how files of it are recognised
// (extensions, exact file names, "#!" interpreters) and the syntax that counting needs
// (comments, strings, complexity keywords). The database is built into the binary, loaded
// once, and read-only afterwards, so any number of threads may use it.

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace orvald::linecount {

struct Delimited {
  std::string open;
  std::string close;
};

struct StringSyntax {
  std::string open;
  std::string close;
  // A backslash escapes the next character inside the string (C "..."); false for raw forms
  // such as Go's `...`, Python's r"..." or SQL's '...' (where '' is handled as two strings).
  bool escapes = true;
};

struct Language {
  // The name clients see ("Go", "C Header", "Shell").
  std::string name;
  // Lower-case extensions without the dot ("go", "d.ts" for a compound one). Several
  // languages may share one; content decides among them.
  std::vector<std::string> extensions;
  // Exact file names ("Makefile", "CMakeLists.txt", "Dockerfile"), compared as written.
  std::vector<std::string> filenames;
  // "#!" interpreter names ("sh", "bash", "python3", "node").
  std::vector<std::string> shebangs;
  // Line comment markers ("//", "#", "--").
  std::vector<std::string> line_comments;
  // Block comments ("/*" ... "*/").
  std::vector<Delimited> block_comments;
  // Whether block comments nest (Rust, Swift, Haskell, OCaml, ...).
  bool nested_comments = false;
  // String forms; a comment marker inside a string is code.
  std::vector<StringSyntax> strings;
  // Tokens whose every occurrence in code adds one to a file's complexity: branches and
  // loops ("if", "for", "while", "case", "catch", "&&", "||", "?"). Words match only as whole
  // words; punctuation matches anywhere in code.
  std::vector<std::string> complexity;
};

// Every language of the database, in no particular order (defined in languages.cc).
const std::vector<Language>& AllLanguages();

}  // namespace orvald::linecount

#endif  // ORVALD_INTERNAL_LINECOUNT_LANGUAGE_H_
