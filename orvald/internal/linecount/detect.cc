#include "orvald/internal/linecount/detect.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "common/status.h"
#include "orvald/internal/linecount/database.h"

namespace orvald::linecount {
namespace {

// How much of a file the telltales are looked for in.
constexpr size_t kSniffBytes = 8 << 10;

struct Telltales {
  const char* language;
  std::initializer_list<const char*> signs;
};

// Constructs that give a language away among the ones it shares an extension with.
const Telltales kTelltales[] = {
    {"Objective-C",
     {"@interface", "@implementation", "@end", "@protocol", "#import", "@property", "@class",
      "NSString", "@selector"}},
    {"C++ Header",
     {"namespace ", "template <", "template<", "class ", "std::", "public:", "private:",
      "protected:", "virtual ", "constexpr ", "nullptr", "typename ", "operator"}},
    {"C Header", {"typedef struct", "extern \"C\"", "#ifndef", "struct "}},
    {"MATLAB", {"function ", "end\n", "% ", "%%", "disp(", "zeros(", "fprintf("}},
    {"Mercury", {":- module", ":- interface", ":- implementation", ":- pred", ":- import_module"}},
    {"Verilog", {"module ", "endmodule", "always @", "assign ", "wire ", "reg ", "input ", "output "}},
    {"Coq", {"Theorem ", "Lemma ", "Proof.", "Qed.", "Definition ", "Require Import", "Inductive "}},
    {"Perl", {"use strict", "use warnings", "my $", "sub ", "$_", "=~", "#!/usr/bin/perl"}},
    {"Prolog", {":- ", "?- ", ":-\n", "\n%"}},
    {"QMake", {"QT +=", "QT -=", "SOURCES +=", "HEADERS +=", "TARGET =", "CONFIG +=", "TEMPLATE ="}},
    {"IDL", {"pro ", "endif", "endfor", "function "}},
    {"TypeScript", {"import ", "export ", "const ", "let ", "function ", "interface "}},
    {"Qt Linguist", {"<TS", "<!DOCTYPE TS", "<context>", "<message>"}},
    {"Rust", {"fn ", "let ", "use ", "impl "}},
    {"RenderScript", {"#pragma rs", "#pragma version"}},
    {"PHP", {"<?php", "<?="}},
    {"Pascal", {"procedure ", "function ", "begin", "end;", "{$"}},
    {"Assembly", {"%macro", ".macro", "mov ", "MOV ", ".globl", "section ."}},
};

// Every telltale, indexed by its first byte, so that one pass over a file's start finds
// them all.
class TelltaleIndex {
 public:
  static const TelltaleIndex& Get() {
    static const TelltaleIndex* index = new TelltaleIndex();
    return *index;
  }

  // The score of each candidate: how many distinct telltales of its language `text` shows.
  std::vector<int> Scores(absl::Span<const Language* const> candidates,
                          absl::string_view text) const {
    // Which candidate each sign speaks for; -1: none of them.
    std::vector<int> owner(signs_.size(), -1);
    // The first two bytes of the signs that speak for a candidate: most positions of a text
    // are passed over on one look-up.
    std::bitset<1 << 16> starts;
    bool any = false;
    for (size_t id = 0; id < signs_.size(); ++id) {
      for (size_t c = 0; c < candidates.size(); ++c) {
        if (candidates[c]->name == signs_[id].language) {
          owner[id] = static_cast<int>(c);
          starts.set(Pair(signs_[id].text, 0));
          any = true;
        }
      }
    }
    std::vector<int> scores(candidates.size(), 0);
    if (!any) return scores;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (!starts.test(Pair(text, i))) continue;
      for (uint16_t id : by_first_byte_[static_cast<unsigned char>(text[i])]) {
        if (owner[id] < 0) continue;
        const Sign& s = signs_[id];
        if (text.size() - i < s.text.size() || text.compare(i, s.text.size(), s.text) != 0) {
          continue;
        }
        ++scores[owner[id]];
        owner[id] = -1;  // each sign counts once
      }
    }
    return scores;
  }

 private:
  // The two bytes at `i` as one number. Every sign is at least two bytes long.
  static size_t Pair(absl::string_view s, size_t i) {
    return static_cast<unsigned char>(s[i]) | static_cast<size_t>(static_cast<unsigned char>(s[i + 1])) << 8;
  }

  struct Sign {
    absl::string_view text;
    absl::string_view language;
  };

  TelltaleIndex() {
    for (const Telltales& t : kTelltales) {
      for (const char* sign : t.signs) {
        by_first_byte_[static_cast<unsigned char>(sign[0])].push_back(
            static_cast<uint16_t>(signs_.size()));
        signs_.push_back({sign, t.language});
      }
    }
  }

  std::vector<Sign> signs_;
  std::vector<uint16_t> by_first_byte_[256];
};

}  // namespace

const Language* ChooseLanguage(absl::Span<const Language* const> candidates,
                               absl::string_view content) {
  if (candidates.empty()) return nullptr;
  if (candidates.size() == 1) return candidates[0];
  std::vector<int> scores = TelltaleIndex::Get().Scores(candidates, content.substr(0, kSniffBytes));
  size_t best = 0;
  for (size_t i = 1; i < candidates.size(); ++i) {
    if (scores[i] > scores[best]) best = i;
  }
  return candidates[best];
}

absl::StatusOr<const Language*> DetectShebang(absl::string_view head) {
  if (!absl::StartsWith(head, "#!")) return common::Error("missing shebang");
  absl::string_view line = head.substr(2);
  if (size_t nl = line.find('\n'); nl != absl::string_view::npos) line = line.substr(0, nl);
  line = absl::StripAsciiWhitespace(line);
  // The interpreter path, then its arguments.
  size_t space = line.find_first_of(" \t");
  absl::string_view program = line.substr(0, space);
  absl::string_view rest = space == absl::string_view::npos ? "" : line.substr(space + 1);
  absl::string_view interpreter = program.substr(program.rfind('/') + 1);
  if (interpreter == "env") {
    // The first word after env that is neither an option nor an assignment.
    interpreter = "";
    while (!rest.empty()) {
      rest = absl::StripLeadingAsciiWhitespace(rest);
      size_t end = rest.find_first_of(" \t");
      absl::string_view word = rest.substr(0, end);
      rest = end == absl::string_view::npos ? "" : rest.substr(end);
      if (word.empty() || word[0] == '-' || absl::StrContains(word, '=')) continue;
      interpreter = word.substr(word.rfind('/') + 1);
      break;
    }
  }
  if (interpreter.empty()) return common::Error("no interpreter in shebang");
  // "python3.11" -> "python3.11", "python3", "python".
  absl::string_view tries[3] = {interpreter, interpreter.substr(0, interpreter.find('.')), ""};
  size_t digits = tries[1].find_last_not_of("0123456789");
  tries[2] = digits == absl::string_view::npos ? "" : tries[1].substr(0, digits + 1);
  for (absl::string_view name : tries) {
    if (name.empty()) continue;
    if (const Language* lang = Database::Get().ByInterpreter(name)) return lang;
  }
  return common::Error(absl::StrCat("unknown interpreter: ", interpreter));
}

}  // namespace orvald::linecount
