#include "orvald/internal/linecount/detect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "absl/container/flat_hash_map.h"
#include "absl/container/inlined_vector.h"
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

// Every telltale, and for each set of languages that share an extension the means to find
// theirs in one pass over a file's start.
class TelltaleIndex {
 public:
  static const TelltaleIndex& Get() {
    static const TelltaleIndex* index = new TelltaleIndex();
    return *index;
  }

  // Adds to scores[c] how many distinct telltales of candidates[c]'s language `text` shows.
  void Score(absl::Span<const Language* const> candidates, absl::string_view text,
             absl::Span<int> scores) const {
    // Which candidate each sign speaks for; -1: none of them (or already counted).
    absl::InlinedVector<int, 128> owner(signs_.size(), -1);
    uint32_t groups = 0;
    for (size_t c = 0; c < candidates.size(); ++c) {
      auto it = group_of_.find(candidates[c]->name);
      if (it == group_of_.end()) continue;
      groups |= uint32_t{1} << it->second;
      for (uint16_t id : group_signs_[it->second]) owner[id] = static_cast<int>(c);
    }
    if (groups == 0) return;
    const SignSet& set = SignSetOf(groups);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Each sign counts once.
    auto try_signs = [&](size_t i, absl::Span<const uint16_t> ids) {
      for (uint16_t id : ids) {
        if (owner[id] < 0 || !signs_[id].At(p + i, n - i)) continue;
        ++scores[owner[id]];
        owner[id] = -1;
      }
    };
    size_t i = 0;
#if defined(__x86_64__)
    if (HasSsse3()) {
      i = ScanBuckets(set, p, n, [&](size_t at, uint32_t buckets) {
        for (; buckets != 0; buckets &= buckets - 1) {
          try_signs(at, set.buckets[__builtin_ctz(buckets)]);
        }
      });
    }
#endif
    for (; i + 1 < n; ++i) {
      if (set.starts.Has(Pair(p + i))) try_signs(i, by_first_byte_[p[i]]);
    }
  }

 private:
  // Which two-byte starts the signs of some telltale languages have: most positions of a
  // text are passed over on one look-up.
  class Starts {
   public:
    void Add(size_t pair) { bits_[pair / 64] |= uint64_t{1} << (pair % 64); }
    bool Has(size_t pair) const { return (bits_[pair / 64] >> (pair % 64)) & 1; }

   private:
    uint64_t bits_[(1 << 16) / 64] = {};
  };

  // The signs of some telltale languages, prepared for finding them.
  //
  // Where the processor can look bytes up sixteen at a time (SSSE3), the signs are spread
  // over eight buckets, and for each of a sign's first four bytes two tables, indexed by
  // the byte's low and high four bits, tell which buckets hold a sign that may have that
  // byte there. A position whose four bytes all agree on a bucket is worth comparing with
  // that bucket's signs; a shorter sign agrees with any byte after its end.
  struct SignSet {
    static constexpr int kBuckets = 8;
    static constexpr int kFingerprint = 4;
    Starts starts;
    alignas(16) uint8_t low[kFingerprint][16] = {};
    alignas(16) uint8_t high[kFingerprint][16] = {};
    std::vector<uint16_t> buckets[kBuckets];
  };

  // A sign's text with its first eight bytes kept as a word, so that most comparisons take
  // one load.
  class Sign {
   public:
    explicit Sign(absl::string_view text) : text_(text) {
      const size_t n = std::min<size_t>(text.size(), 8);
      std::memcpy(&head_, text.data(), n);
      std::memset(&mask_, 0xff, n);
    }

    absl::string_view text() const { return text_; }

    // Whether the text is at p, with `left` bytes readable there.
    bool At(const unsigned char* p, size_t left) const {
      if (left < text_.size()) return false;
      if (left < 8) return std::memcmp(p, text_.data(), text_.size()) == 0;
      uint64_t word;
      std::memcpy(&word, p, 8);
      return ((word ^ head_) & mask_) == 0 &&
             (text_.size() <= 8 || std::memcmp(p + 8, text_.data() + 8, text_.size() - 8) == 0);
    }

   private:
    absl::string_view text_;
    uint64_t head_ = 0;
    uint64_t mask_ = 0;
  };

  // The two bytes at p as one number. Every sign is at least two bytes long.
  static size_t Pair(const unsigned char* p) { return p[0] | static_cast<size_t>(p[1]) << 8; }

#if defined(__x86_64__)
  static bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
  }

  // Calls found(i, buckets) for every position i whose first four bytes agree on some
  // buckets, sixteen positions at a time while four bytes remain. Returns the first position
  // not looked at.
  template <typename Found>
  __attribute__((target("ssse3"))) static size_t ScanBuckets(const SignSet& set,
                                                            const unsigned char* p, size_t n,
                                                            Found found) {
    const __m128i nibble = _mm_set1_epi8(0x0f);
    // In registers: found() writes memory the compiler cannot tell apart from the tables.
    __m128i low[SignSet::kFingerprint];
    __m128i high[SignSet::kFingerprint];
    for (int k = 0; k < SignSet::kFingerprint; ++k) {
      low[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(set.low[k]));
      high[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(set.high[k]));
    }
    size_t i = 0;
    for (; i + 16 + SignSet::kFingerprint - 1 <= n; i += 16) {
      __m128i agree = _mm_set1_epi8(-1);
      for (int k = 0; k < SignSet::kFingerprint; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k));
        const __m128i lows = _mm_shuffle_epi8(low[k], _mm_and_si128(x, nibble));
        const __m128i highs =
            _mm_shuffle_epi8(high[k], _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
        agree = _mm_and_si128(agree, _mm_and_si128(lows, highs));
      }
      uint32_t hits = ~static_cast<uint32_t>(
                          _mm_movemask_epi8(_mm_cmpeq_epi8(agree, _mm_setzero_si128()))) &
                      0xffff;
      if (hits == 0) continue;
      alignas(16) uint8_t buckets[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(buckets), agree);
      for (; hits != 0; hits &= hits - 1) {
        const int j = __builtin_ctz(hits);
        found(i + j, buckets[j]);
      }
    }
    return i;
  }
#endif

  // The signs of the languages in `groups` (a bit per kTelltales entry), prepared. Only a few
  // sets of languages share an extension, so each thread prepares each set once.
  const SignSet& SignSetOf(uint32_t groups) const {
    thread_local absl::flat_hash_map<uint32_t, std::unique_ptr<SignSet>> cache;
    std::unique_ptr<SignSet>& set = cache[groups];
    if (set == nullptr) set = Prepare(groups);
    return *set;
  }

  std::unique_ptr<SignSet> Prepare(uint32_t groups) const {
    auto set = std::make_unique<SignSet>();
    // Signs that start alike share a bucket, which keeps the tables telling; the runs of
    // equal first bytes, in byte order, are merged where smallest until eight remain.
    std::vector<uint16_t> ids;
    for (size_t g = 0; g < group_signs_.size(); ++g) {
      if (groups >> g & 1) ids.insert(ids.end(), group_signs_[g].begin(), group_signs_[g].end());
    }
    auto first_byte = [this](uint16_t id) {
      return static_cast<unsigned char>(signs_[id].text()[0]);
    };
    std::stable_sort(ids.begin(), ids.end(),
                     [&](uint16_t a, uint16_t b) { return first_byte(a) < first_byte(b); });
    std::vector<std::vector<uint16_t>> runs;
    for (size_t k = 0; k < ids.size(); ++k) {
      set->starts.Add(Pair(reinterpret_cast<const unsigned char*>(signs_[ids[k]].text().data())));
      if (k == 0 || first_byte(ids[k]) != first_byte(ids[k - 1])) runs.emplace_back();
      runs.back().push_back(ids[k]);
    }
    while (runs.size() > SignSet::kBuckets) {
      size_t best = 0;
      for (size_t r = 1; r + 1 < runs.size(); ++r) {
        if (runs[r].size() + runs[r + 1].size() < runs[best].size() + runs[best + 1].size()) {
          best = r;
        }
      }
      runs[best].insert(runs[best].end(), runs[best + 1].begin(), runs[best + 1].end());
      runs.erase(runs.begin() + static_cast<ptrdiff_t>(best) + 1);
    }
    for (size_t b = 0; b < runs.size(); ++b) {
      const auto bit = static_cast<uint8_t>(1u << b);
      for (uint16_t id : runs[b]) {
        const absl::string_view sign = signs_[id].text();
        for (int k = 0; k < SignSet::kFingerprint; ++k) {
          if (static_cast<size_t>(k) < sign.size()) {
            const auto c = static_cast<unsigned char>(sign[k]);
            set->low[k][c & 0x0f] |= bit;
            set->high[k][c >> 4] |= bit;
          } else {
            for (int v = 0; v < 16; ++v) {
              set->low[k][v] |= bit;
              set->high[k][v] |= bit;
            }
          }
        }
      }
      set->buckets[b] = std::move(runs[b]);
    }
    return set;
  }

  TelltaleIndex() {
    for (const Telltales& t : kTelltales) {
      const int group = static_cast<int>(group_signs_.size());
      group_of_.emplace(t.language, group);
      group_signs_.emplace_back();
      for (const char* sign : t.signs) {
        const auto id = static_cast<uint16_t>(signs_.size());
        by_first_byte_[static_cast<unsigned char>(sign[0])].push_back(id);
        group_signs_.back().push_back(id);
        signs_.emplace_back(sign);
      }
    }
  }

  std::vector<Sign> signs_;
  std::vector<uint16_t> by_first_byte_[256];
  // kTelltales' entries by language name, and the signs of each.
  absl::flat_hash_map<absl::string_view, int> group_of_;
  std::vector<std::vector<uint16_t>> group_signs_;
};

}  // namespace

const Language* ChooseLanguage(absl::Span<const Language* const> candidates,
                               absl::string_view content) {
  if (candidates.empty()) return nullptr;
  if (candidates.size() == 1) return candidates[0];
  absl::InlinedVector<int, 8> scores(candidates.size(), 0);
  TelltaleIndex::Get().Score(candidates, content.substr(0, kSniffBytes), absl::MakeSpan(scores));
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
