#ifndef ORVALD_INTERNAL_LINECOUNT_DETECT_H_
#define ORVALD_INTERNAL_LINECOUNT_DETECT_H_

// Deciding a file's language from its content: among several candidates that share an
// extension (".h": C Header, C++ Header or Objective-C; ".m": Objective-C, MATLAB or Mercury;
// ".v": Verilog or Coq; ".pl": Perl or Prolog; ".pro": Prolog or QMake; ...), and from a
// "#!" line for files without an extension.

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "orvald/internal/linecount/language.h"

namespace orvald::linecount {

// One candidate: that one. Several: the one whose telltale constructs the content shows most;
// on a tie, the first in database order. None: null.
const Language* ChooseLanguage(absl::Span<const Language* const> candidates,
                               absl::string_view content);

// The language named by the "#!" line at the start of `head`: the interpreter's name after
// the last "/", or the word after "env" ("#!/usr/bin/env python3"); a versioned name such as
// "python3.11" falls back to "python3" and "python". Fails when `head` does not start with
// "#!" or the database knows no language for the interpreter.
absl::StatusOr<const Language*> DetectShebang(absl::string_view head);

}  // namespace orvald::linecount

#endif  // ORVALD_INTERNAL_LINECOUNT_DETECT_H_
