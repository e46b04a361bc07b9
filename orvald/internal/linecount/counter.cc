#include "orvald/internal/linecount/counter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvald::linecount {
namespace {

// Bits of a scan table entry. The scanner runs over bytes until it meets one whose entry
// has a bit of the current mask: kStop bytes always matter (the line feed and the first
// bytes of everything the current state must recognise); kInk bytes (everything but white
// space) matter only until the current line's class is settled.
constexpr uint8_t kStop = 1;
constexpr uint8_t kInk = 2;

using ScanTable = std::array<uint8_t, 256>;

constexpr bool IsWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = IsWordChar(static_cast<unsigned char>(c));
  return t;
}();

inline bool IsWordByte(unsigned char c) { return kWordBytes[c]; }

constexpr bool IsSpaceByte(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

constexpr bool IsAllWord(absl::string_view s) {
  for (char c : s) {
    if (!IsWordChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

ScanTable BaseTable() {
  ScanTable t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = IsSpaceByte(static_cast<unsigned char>(c)) ? 0 : kInk;
  }
  t['\n'] = kStop;
  return t;
}

void MarkFirstByte(ScanTable& t, const std::string& s) {
  t[static_cast<unsigned char>(s[0])] |= kStop;
}

// A marker's text with its first eight bytes kept as a word, so that most tests take one
// load and one compare.
class Pattern {
 public:
  Pattern() = default;
  explicit Pattern(std::string text) : text_(std::move(text)) {
    const size_t n = std::min<size_t>(text_.size(), 8);
    std::memcpy(&head_, text_.data(), n);
    mask_ = n == 8 ? ~uint64_t{0} : 0;
    if (n < 8) std::memset(&mask_, 0xff, n);
  }

  const std::string& text() const { return text_; }
  size_t size() const { return text_.size(); }

  // Whether the text occurs at p (with end the end of the content).
  bool At(const unsigned char* p, const unsigned char* end) const {
    const size_t left = static_cast<size_t>(end - p);
    if (left >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (((word ^ head_) & mask_) != 0) return false;
      return text_.size() <= 8 ||
             (left >= text_.size() && std::memcmp(p + 8, text_.data() + 8, text_.size() - 8) == 0);
    }
    return left >= text_.size() && std::memcmp(p, text_.data(), text_.size()) == 0;
  }

 private:
  std::string text_;
  uint64_t head_ = 0;
  uint64_t mask_ = 0;
};

// The first byte at or after p whose entry in t has a bit of mask, or end.
inline const unsigned char* Scan(const unsigned char* p, const unsigned char* end, const uint8_t* t,
                                 uint8_t mask) {
  while (end - p >= 4) {
    if (t[p[0]] & mask) return p;
    if (t[p[1]] & mask) return p + 1;
    if (t[p[2]] & mask) return p + 2;
    if (t[p[3]] & mask) return p + 3;
    p += 4;
  }
  while (p < end && !(t[*p] & mask)) ++p;
  return p;
}

// The stop bytes of one state, each repeated across a vector, so that sixteen bytes are
// tested at once. The set is padded to 2, 4, 8 or 16 by repeating its first byte; states
// with more stop bytes are scanned with the table alone.
constexpr int kMaxVectorStops = 16;

struct StopVectors {
  alignas(16) uint8_t lanes[kMaxVectorStops][16] = {};
  int width = 0;  // 2, 4, 8 or 16; 0 when the table must do
};

// The first two bytes of the markers that start with a word character (any second byte for
// a one-byte marker). In code, a word whose start is none of them holds no marker, so the scan
// passes over it.
class WordStarts {
 public:
  void Add(const std::string& marker) {
    const auto first = static_cast<unsigned char>(marker[0]);
    if (marker.size() >= 2) {
      const auto second = static_cast<unsigned char>(marker[1]);
      Set(Pair(first, second));
      if (std::find(pairs_.begin(), pairs_.end(), std::pair(first, second)) == pairs_.end()) {
        pairs_.emplace_back(first, second);
      }
    } else {
      for (int second = 0; second < 256; ++second) Set(Pair(first, second));
      any_second_ = true;
    }
    Prepare();
  }

  // Whether the two bytes at p start a marker; p[1] must be readable.
  bool Has(const unsigned char* p) const {
    const size_t pair = Pair(p[0], p[1]);
    return (bits_[pair / 64] >> (pair % 64)) & 1;
  }

  // The pairs, each byte repeated across a vector, padded to 2, 4 or 8 by repeating the
  // first; 0 when there are more or a one-byte marker (the bit set must do then).
  int width() const { return width_; }
  const uint8_t* first_lanes(int i) const { return lanes_[i][0]; }
  const uint8_t* second_lanes(int i) const { return lanes_[i][1]; }

 private:
  static constexpr int kMaxVectorPairs = 8;

  static size_t Pair(unsigned first, unsigned second) { return first | second << 8; }
  void Set(size_t pair) { bits_[pair / 64] |= uint64_t{1} << (pair % 64); }

  void Prepare() {
    width_ = 0;
    if (any_second_ || pairs_.empty() || pairs_.size() > kMaxVectorPairs) return;
    width_ = 2;
    while (static_cast<size_t>(width_) < pairs_.size()) width_ *= 2;
    for (int i = 0; i < width_; ++i) {
      const auto& [first, second] = pairs_[static_cast<size_t>(i) < pairs_.size() ? i : 0];
      std::memset(lanes_[i][0], first, 16);
      std::memset(lanes_[i][1], second, 16);
    }
  }

  uint64_t bits_[(1 << 16) / 64] = {};
  std::vector<std::pair<unsigned char, unsigned char>> pairs_;
  bool any_second_ = false;
  int width_ = 0;
  alignas(16) uint8_t lanes_[kMaxVectorPairs][2][16] = {};
};

// How one state is scanned.
struct StateScan {
  ScanTable table;
  StopVectors stops;
  // Set when the vectors leave out the word characters among the stop bytes: those stop only
  // where a word starts with a pair of `words`.
  const WordStarts* words = nullptr;
};

// With `words`, the word characters among the table's stop bytes are left to it (see
// StateScan).
StateScan MakeStateScan(const ScanTable& table, const WordStarts* words = nullptr) {
  StateScan s;
  s.table = table;
  std::vector<uint8_t> bytes;
  for (int c = 0; c < 256; ++c) {
    if (!(table[c] & kStop)) continue;
    if (words != nullptr && IsWordChar(static_cast<unsigned char>(c))) continue;
    bytes.push_back(static_cast<uint8_t>(c));
  }
  if (bytes.size() > static_cast<size_t>(kMaxVectorStops)) return s;
  s.words = words;
  s.stops.width = 2;
  while (static_cast<size_t>(s.stops.width) < bytes.size()) s.stops.width *= 2;
  for (int i = 0; i < s.stops.width; ++i) {
    std::memset(s.stops.lanes[i], i < static_cast<int>(bytes.size()) ? bytes[i] : bytes[0], 16);
  }
  return s;
}

#if defined(__SSE2__)
// Bit i set when p[i] is one of the stop bytes, for the sixteen bytes at p.
template <int kWidth>
inline uint32_t StopBits(const unsigned char* p, const StopVectors& s) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_cmpeq_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(s.lanes[0])));
#pragma GCC unroll 16
  for (int i = 1; i < kWidth; ++i) {
    hits = _mm_or_si128(
        hits, _mm_cmpeq_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(s.lanes[i]))));
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
}

inline uint32_t StopBits(const unsigned char* p, const StopVectors& s) {
  switch (s.width) {
    case 2:
      return StopBits<2>(p, s);
    case 4:
      return StopBits<4>(p, s);
    case 8:
      return StopBits<8>(p, s);
    default:
      return StopBits<16>(p, s);
  }
}
#endif

#if defined(__SSE2__)
// Bit i set when p[i] is a word character, for the sixteen bytes at p.
inline uint32_t WordBits(const unsigned char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i letter_off = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(letter_off, _mm_set1_epi8(25)), letter_off);
  const __m128i digit_off = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(digit_off, _mm_set1_epi8(9)), digit_off);
  const __m128i underscore = _mm_cmpeq_epi8(x, _mm_set1_epi8('_'));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), underscore)));
}
#endif

// The first byte at or after p that is not a word character, or end.
inline const unsigned char* SkipWord(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const uint32_t word = WordBits(p);
    if (word != 0xffff) return p + __builtin_ctz(~word);
    p += 16;
  }
#endif
  while (p < end && IsWordByte(*p)) ++p;
  return p;
}

// A line's class; it only ever rises while the line is read.
enum LineClass : int { kBlank = 0, kComment = 1, kCode = 2 };

// Finds the next stop byte of a state, keeping what it learnt of the last sixteen bytes it
// looked at: stops tend to come several to a window.
class StopFinder {
 public:
  StopFinder(const unsigned char* begin, const unsigned char* end) : begin_(begin), end_(end) {}

  // The first stop byte of `state` at or after p, or end.
  const unsigned char* Next(const unsigned char* p, const StateScan& state) {
#if defined(__SSE2__)
    if (state.stops.width != 0) {
      for (;;) {
        if (!InWindow(p, state)) {
          if (end_ - p < Reach(state)) break;
          Load(p, state);
        }
        const uint32_t bits = stop_bits_ >> (p - window_);
        if (bits != 0) return p + __builtin_ctz(bits);
        p = window_ + 16;
      }
    }
#endif
    return Scan(p, end_, state.table.data(), kStop);
  }

  // Moves from p to the first stop byte of `state` other than the line feed, or end, counting
  // in lines[] every line that ends on the way: first the current one, whose class so far is
  // *kind, then the ones after it. Bytes on the way that are neither white space nor stops
  // raise their line's class to at least `ink`. On return *kind is the class so far of the
  // line the stop is on.
  const unsigned char* Advance(const unsigned char* p, const StateScan& state, int ink,
                               int* kind, int64_t* lines) {
#if defined(__SSE2__)
    if (state.stops.width != 0) {
      for (;;) {
        if (!InWindow(p, state)) {
          if (end_ - p < Reach(state)) break;
          Load(p, state);
        }
        const uint32_t from = ~uint32_t{0} << (p - window_);
        const uint32_t stops = stop_bits_ & ~line_feed_bits_ & from;
        const int limit = stops != 0 ? __builtin_ctz(stops) : 16;
        const uint32_t before_limit = (uint32_t{1} << limit) - 1;
        uint32_t line_start = from;
        for (uint32_t feeds = line_feed_bits_ & from & before_limit; feeds != 0;
             feeds &= feeds - 1) {
          const int feed = __builtin_ctz(feeds);
          if (ink_bits_ & line_start & ((uint32_t{1} << feed) - 1)) *kind = std::max(*kind, ink);
          ++lines[*kind];
          *kind = kBlank;
          line_start = ~uint32_t{0} << (feed + 1);
        }
        if (ink_bits_ & line_start & before_limit) *kind = std::max(*kind, ink);
        if (stops != 0) return window_ + limit;
        p = window_ + 16;
      }
    }
#endif
    const uint8_t* const t = state.table.data();
    for (; p < end_; ++p) {
      const uint8_t entry = t[*p];
      if (entry & kStop) {
        if (*p != '\n') return p;
        ++lines[*kind];
        *kind = kBlank;
      } else if (entry & kInk) {
        *kind = std::max(*kind, ink);
      }
    }
    return p;
  }

 private:
#if defined(__SSE2__)
  bool InWindow(const unsigned char* p, const StateScan& state) const {
    return &state == window_state_ && p >= window_ && p < window_ + 16;
  }

  // Word starts look at the byte before and the one after: keep one more in reach.
  static ptrdiff_t Reach(const StateScan& state) { return state.words != nullptr ? 17 : 16; }

  // Makes the sixteen bytes at p the window.
  void Load(const unsigned char* p, const StateScan& state) {
    window_ = p;
    window_state_ = &state;
    stop_bits_ = StopBits(p, state.stops);
    if (state.words != nullptr) stop_bits_ |= WordStops(p, *state.words);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    line_feed_bits_ =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
    // White space and line feeds: ' ' and '\t' to '\r'.
    const __m128i control_off = _mm_sub_epi8(x, _mm_set1_epi8('\t'));
    const __m128i control =
        _mm_cmpeq_epi8(_mm_min_epu8(control_off, _mm_set1_epi8('\r' - '\t')), control_off);
    const __m128i blank = _mm_or_si128(control, _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
    ink_bits_ = ~static_cast<uint32_t>(_mm_movemask_epi8(blank)) & 0xffff;
  }

  // Bit i set when a word starts at p[i] with a pair of `words`, for the sixteen bytes at p.
  uint32_t WordStops(const unsigned char* p, const WordStarts& words) const {
    const uint32_t word = WordBits(p);
    const uint32_t before = word << 1 | static_cast<uint32_t>(p > begin_ && IsWordByte(p[-1]));
    const uint32_t starts = word & ~before & 0xffff;
    if (starts == 0) return 0;
    switch (words.width()) {
      case 2:
        return starts & PairBits<2>(p, words);
      case 4:
        return starts & PairBits<4>(p, words);
      case 8:
        return starts & PairBits<8>(p, words);
      default:
        break;
    }
    uint32_t stops = 0;
    for (uint32_t left = starts; left != 0; left &= left - 1) {
      const int i = __builtin_ctz(left);
      stops |= static_cast<uint32_t>(words.Has(p + i)) << i;
    }
    return stops;
  }

  // Bit i set when p[i] and p[i + 1] are one of the pairs of `words`.
  template <int kWidth>
  static uint32_t PairBits(const unsigned char* p, const WordStarts& words) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i hits = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int i = 0; i < kWidth; ++i) {
      const __m128i first =
          _mm_cmpeq_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(words.first_lanes(i))));
      const __m128i second = _mm_cmpeq_epi8(
          y, _mm_load_si128(reinterpret_cast<const __m128i*>(words.second_lanes(i))));
      hits = _mm_or_si128(hits, _mm_and_si128(first, second));
    }
    return static_cast<uint32_t>(_mm_movemask_epi8(hits));
  }
#endif

  const unsigned char* const begin_;
  const unsigned char* const end_;
  const StateScan* window_state_ = nullptr;
  const unsigned char* window_ = nullptr;
  uint32_t stop_bits_ = 0;
  uint32_t line_feed_bits_ = 0;
  uint32_t ink_bits_ = 0;
};

enum class MarkerKind : uint8_t { kLineComment, kBlockComment, kString, kComplexity };

// Something recognised in code: a comment or string opener, or a complexity token.
struct Marker {
  Pattern text;
  MarkerKind kind;
  uint32_t index;  // the block comment or string form it opens
  // Made of word characters only, so it must not run on into a following word character
  // ("if" in "ifdef"). Every marker that starts with a word character must also not follow
  // one ("if" in "elif", "r\"" in "bar\"").
  bool whole_word;
};

struct BlockForm {
  Pattern open;
  Pattern close;
};

struct StringForm {
  Pattern close;
  bool escapes;
  // A string quoted by one same character (' or ") ends with its line unless a backslash
  // escapes the line feed: a stray apostrophe in prose (an #error message, a here-document)
  // then costs one line instead of the rest of the file. Longer and backquoted forms span
  // lines freely (triple quotes, templates, raw strings).
  bool ends_with_line;
};

}  // namespace

struct CountingFeatures::Impl {
  // Sorted by first byte, then longest first; those starting with byte b are
  // markers[first[b]] .. markers[first[b + 1] - 1], earlier-listed first among equals.
  std::vector<Marker> markers;
  std::array<uint32_t, 257> first{};
  std::vector<BlockForm> blocks;
  std::vector<StringForm> strings;
  bool nested = false;
  WordStarts word_starts;
  // Code, then one per block comment form, then one per string form.
  std::vector<StateScan> scans;
};

CountingFeatures::CountingFeatures(const Language& language) {
  auto impl = std::make_shared<Impl>();
  impl->nested = language.nested_comments;

  struct Pending {
    std::string text;
    MarkerKind kind;
    uint32_t index;
  };
  std::vector<Pending> pending;
  for (const std::string& m : language.line_comments) {
    if (!m.empty()) pending.push_back({m, MarkerKind::kLineComment, 0});
  }
  for (const Delimited& d : language.block_comments) {
    if (d.open.empty() || d.close.empty()) continue;
    pending.push_back(
        {d.open, MarkerKind::kBlockComment, static_cast<uint32_t>(impl->blocks.size())});
    impl->blocks.push_back({Pattern(d.open), Pattern(d.close)});
  }
  for (const StringSyntax& s : language.strings) {
    if (s.open.empty() || s.close.empty()) continue;
    pending.push_back({s.open, MarkerKind::kString, static_cast<uint32_t>(impl->strings.size())});
    const bool one_quote = s.open == s.close && s.open.size() == 1 && s.open[0] != '`';
    impl->strings.push_back({Pattern(s.close), s.escapes, one_quote});
  }
  for (const std::string& t : language.complexity) {
    if (!t.empty()) pending.push_back({t, MarkerKind::kComplexity, 0});
  }
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
    const auto fa = static_cast<unsigned char>(a.text[0]);
    const auto fb = static_cast<unsigned char>(b.text[0]);
    if (fa != fb) return fa < fb;
    return a.text.size() > b.text.size();
  });
  // A repeated text could never win; keep the first.
  for (size_t i = 0; i < pending.size(); ++i) {
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = pending[j].text == pending[i].text;
    if (seen) continue;
    impl->markers.push_back(
        {Pattern(pending[i].text), pending[i].kind, pending[i].index, IsAllWord(pending[i].text)});
  }
  size_t i = 0;
  for (int b = 0; b < 256; ++b) {
    impl->first[b] = static_cast<uint32_t>(i);
    while (i < impl->markers.size() &&
           static_cast<unsigned char>(impl->markers[i].text.text()[0]) == b) {
      ++i;
    }
  }
  impl->first[256] = static_cast<uint32_t>(i);

  ScanTable code = BaseTable();
  for (const Marker& m : impl->markers) {
    MarkFirstByte(code, m.text.text());
    if (IsWordChar(static_cast<unsigned char>(m.text.text()[0]))) {
      impl->word_starts.Add(m.text.text());
    }
  }
  impl->scans.push_back(MakeStateScan(code, &impl->word_starts));
  for (const BlockForm& b : impl->blocks) {
    ScanTable t = BaseTable();
    MarkFirstByte(t, b.close.text());
    if (impl->nested) MarkFirstByte(t, b.open.text());
    impl->scans.push_back(MakeStateScan(t));
  }
  for (const StringForm& s : impl->strings) {
    ScanTable t = BaseTable();
    MarkFirstByte(t, s.close.text());
    if (s.escapes) t['\\'] |= kStop;
    impl->scans.push_back(MakeStateScan(t));
  }
  impl_ = std::move(impl);
}

Counts Count(const CountingFeatures& features, absl::string_view content) {
  Counts counts;
  const size_t size = content.size();
  if (size == 0) return counts;
  if (std::memchr(content.data(), 0, std::min(size, kBinaryWindow)) != nullptr) {
    counts.binary = true;
    return counts;
  }
  const CountingFeatures::Impl& im = *features.impl_;
  const auto* const begin = reinterpret_cast<const unsigned char*>(content.data());
  const auto* const end = begin + size;
  const StateScan* const code_scan = &im.scans[0];
  const StateScan* const block_scans = code_scan + 1;
  const StateScan* const string_scans = block_scans + im.blocks.size();
  const uint8_t* const code_table = code_scan->table.data();

  int64_t line_class[3] = {0, 0, 0};
  int64_t complexity = 0;
  int kind = kBlank;

  enum class State { kCode, kBlock, kString };
  State state = State::kCode;
  const StateScan* scan = code_scan;
  const BlockForm* block = nullptr;
  int depth = 0;
  const StringForm* str = nullptr;
  bool escaped_newline = false;

  StopFinder finder(begin, end);
  const unsigned char* p = begin;
  // A UTF-8 byte order mark is no part of the first line.
  if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  for (;;) {
    if (state != State::kString) {
      // Comments and code: lines that hold no stop are counted on the way.
      p = finder.Advance(p, *scan, state == State::kCode ? kCode : kComment, &kind, line_class);
      if (p == end) break;
    } else {
      // In a string, until the line's class is settled, white space is skipped and anything
      // else looked at; afterwards only the stop bytes matter.
      p = kind == kCode ? finder.Next(p, *scan) : Scan(p, end, scan->table.data(), kStop | kInk);
      if (p == end) break;
      if (*p == '\n') {
        ++line_class[kind];
        kind = kBlank;
        if (str->ends_with_line && !escaped_newline) {
          state = State::kCode;
          scan = code_scan;
        }
        escaped_newline = false;
        ++p;
        continue;
      }
    }
    const unsigned char c = *p;
    switch (state) {
      case State::kCode: {
        const Marker* hit = nullptr;
        const bool word = IsWordByte(c);
        if (!word || p == begin || !IsWordByte(p[-1])) {
          for (uint32_t i = im.first[c], last = im.first[c + 1]; i < last; ++i) {
            const Marker& m = im.markers[i];
            if (!m.text.At(p, end)) continue;
            const unsigned char* after = p + m.text.size();
            if (m.whole_word && after < end && IsWordByte(*after)) continue;
            hit = &m;
            break;
          }
        }
        if (hit == nullptr) {
          if (code_table[c] & kInk) kind = kCode;
          ++p;
          // The rest of a word cannot hold a marker: those that start with a word character
          // must start a word.
          if (word) p = SkipWord(p, end);
          break;
        }
        switch (hit->kind) {
          case MarkerKind::kLineComment: {
            kind = std::max<int>(kind, kComment);
            const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
            p = nl != nullptr ? static_cast<const unsigned char*>(nl) : end;
            break;
          }
          case MarkerKind::kBlockComment:
            kind = std::max<int>(kind, kComment);
            state = State::kBlock;
            block = &im.blocks[hit->index];
            depth = 1;
            scan = block_scans + hit->index;
            p += hit->text.size();
            break;
          case MarkerKind::kString:
            kind = kCode;
            state = State::kString;
            str = &im.strings[hit->index];
            scan = string_scans + hit->index;
            p += hit->text.size();
            break;
          case MarkerKind::kComplexity:
            kind = kCode;
            ++complexity;
            p += hit->text.size();
            break;
        }
        break;
      }
      case State::kBlock:
        if (block->close.At(p, end)) {
          kind = std::max<int>(kind, kComment);
          p += block->close.size();
          if (--depth == 0) {
            state = State::kCode;
            scan = code_scan;
          }
        } else if (im.nested && block->open.At(p, end)) {
          kind = std::max<int>(kind, kComment);
          p += block->open.size();
          ++depth;
        } else {
          if (scan->table[c] & kInk) kind = std::max<int>(kind, kComment);
          ++p;
        }
        break;
      case State::kString:
        if (c == '\\' && str->escapes) {
          kind = kCode;
          // A backslash takes the next character with it, except a line feed, which still
          // ends the line (and lets the string go on to the next one).
          if (end - p >= 2 && p[1] == '\n') {
            escaped_newline = true;
            p += 1;
          } else if (end - p >= 3 && p[1] == '\r' && p[2] == '\n') {
            escaped_newline = true;
            p += 2;
          } else {
            p += std::min<ptrdiff_t>(2, end - p);
          }
        } else if (str->close.At(p, end)) {
          kind = kCode;
          p += str->close.size();
          state = State::kCode;
          scan = code_scan;
        } else {
          if (scan->table[c] & kInk) kind = kCode;
          ++p;
        }
        break;
    }
  }
  if (end[-1] != '\n') ++line_class[kind];

  counts.blank = line_class[kBlank];
  counts.comment = line_class[kComment];
  counts.code = line_class[kCode];
  counts.lines = counts.blank + counts.comment + counts.code;
  counts.complexity = complexity;
  return counts;
}

}  // namespace orvald::linecount
