#include "orvald/internal/linecount/ignore.h"

#include <bitset>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace orvald::linecount {
namespace {

// Matching runs on std::string_view: the whole hot path stays in headers, with no per-call
// allocation.
using std::string_view;
constexpr size_t kNpos = string_view::npos;

// One step of a glob over a single name (a path element, never holding "/").
struct Atom {
  enum class Kind : uint8_t { kChar, kAnyChar, kClass, kStar };
  Kind kind = Kind::kChar;
  unsigned char ch = 0;   // kChar
  std::bitset<256> set;   // kClass, negation already applied

  bool MatchesChar(unsigned char c) const {
    switch (kind) {
      case Kind::kChar:
        return c == ch;
      case Kind::kAnyChar:
        return true;
      case Kind::kClass:
        return set.test(c);
      case Kind::kStar:
        break;
    }
    return false;
  }
};

using Atoms = std::vector<Atom>;

// Adds the characters of a "[:name:]" class; false for a name git does not know.
bool AddNamedClass(string_view name, std::bitset<256>* set) {
  int (*test)(int) = nullptr;
  if (name == "alnum") test = [](int c) { return std::isalnum(c); };
  else if (name == "alpha") test = [](int c) { return std::isalpha(c); };
  else if (name == "blank") test = [](int c) { return static_cast<int>(c == ' ' || c == '\t'); };
  else if (name == "cntrl") test = [](int c) { return std::iscntrl(c); };
  else if (name == "digit") test = [](int c) { return std::isdigit(c); };
  else if (name == "graph") test = [](int c) { return std::isgraph(c); };
  else if (name == "lower") test = [](int c) { return std::islower(c); };
  else if (name == "print") test = [](int c) { return std::isprint(c); };
  else if (name == "punct") test = [](int c) { return std::ispunct(c); };
  else if (name == "space") test = [](int c) { return std::isspace(c); };
  else if (name == "upper") test = [](int c) { return std::isupper(c); };
  else if (name == "xdigit") test = [](int c) { return std::isxdigit(c); };
  if (test == nullptr) return false;
  // Byte values above 127 belong to no class (the "C" locale's view).
  for (int c = 0; c < 128; ++c) {
    if (test(c) != 0) set->set(static_cast<size_t>(c));
  }
  return true;
}

// Parses the bracket expression starting at text[*pos] == '['. On success leaves *pos just
// past the closing ']'. False for an unterminated or malformed expression.
bool ParseClass(string_view text, size_t* pos, std::bitset<256>* set) {
  const size_t n = text.size();
  size_t j = *pos + 1;
  bool negate = false;
  if (j < n && (text[j] == '!' || text[j] == '^')) {
    negate = true;
    ++j;
  }
  bool first = true;
  for (;;) {
    if (j >= n) return false;
    unsigned char c = static_cast<unsigned char>(text[j]);
    if (c == ']' && !first) break;
    first = false;
    if (c == '[' && j + 1 < n && text[j + 1] == ':') {
      // "[:name:]" up to the first ']'; without the ':' before it the '[' is plain.
      size_t close = j + 2;
      while (close < n && text[close] != ']') ++close;
      if (close >= n) return false;
      if (close >= j + 3 && text[close - 1] == ':') {
        if (!AddNamedClass(text.substr(j + 2, close - 1 - (j + 2)), set)) return false;
        j = close + 1;
        continue;
      }
    }
    if (c == '\\') {
      if (++j >= n) return false;
      c = static_cast<unsigned char>(text[j]);
    }
    ++j;
    set->set(c);
    if (j + 1 < n && text[j] == '-' && text[j + 1] != ']') {
      ++j;
      unsigned char hi = static_cast<unsigned char>(text[j]);
      if (hi == '\\') {
        if (++j >= n) return false;
        hi = static_cast<unsigned char>(text[j]);
      }
      ++j;
      for (unsigned v = c; v <= hi; ++v) set->set(v);
    }
  }
  *pos = j + 1;
  if (negate) set->flip();
  return true;
}

// Compiles a glob over one name. Runs of '*' collapse into one (within a name "**" is a
// plain '*'). False for a malformed glob (dangling '\\', unterminated '[').
bool ParseName(string_view text, Atoms* atoms) {
  atoms->clear();
  for (size_t i = 0; i < text.size();) {
    Atom atom;
    char c = text[i];
    if (c == '*') {
      if (atoms->empty() || atoms->back().kind != Atom::Kind::kStar) {
        atom.kind = Atom::Kind::kStar;
        atoms->push_back(atom);
      }
      ++i;
      continue;
    }
    if (c == '?') {
      atom.kind = Atom::Kind::kAnyChar;
      atoms->push_back(atom);
      ++i;
      continue;
    }
    if (c == '[') {
      atom.kind = Atom::Kind::kClass;
      if (!ParseClass(text, &i, &atom.set)) return false;
      atoms->push_back(atom);
      continue;
    }
    if (c == '\\') {
      if (++i >= text.size()) return false;
      c = text[i];
    }
    atom.kind = Atom::Kind::kChar;
    atom.ch = static_cast<unsigned char>(c);
    atoms->push_back(atom);
    ++i;
  }
  return true;
}

bool IsChars(const Atoms& atoms, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (atoms[i].kind != Atom::Kind::kChar) return false;
  }
  return true;
}

std::string CharsOf(const Atoms& atoms, size_t begin, size_t end) {
  std::string s;
  s.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) s.push_back(static_cast<char>(atoms[i].ch));
  return s;
}

// Glob match of a whole name. Only '*' backtracks, and only to the latest '*': linear in
// practice, O(pattern * name) at worst.
bool MatchName(const Atoms& atoms, string_view name) {
  size_t p = 0;
  size_t t = 0;
  size_t star_p = kNpos;
  size_t star_t = 0;
  while (t < name.size()) {
    if (p < atoms.size()) {
      const Atom& a = atoms[p];
      if (a.kind == Atom::Kind::kStar) {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (a.MatchesChar(static_cast<unsigned char>(name[t]))) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star_p == kNpos) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < atoms.size() && atoms[p].kind == Atom::Kind::kStar) ++p;
  return p == atoms.size();
}

// One "/"-separated element of an anchored pattern.
struct Segment {
  enum class Kind : uint8_t {
    kAnyPath,  // "**": zero or more whole elements
    kAnyName,  // exactly one element (the first of a trailing "/**")
    kLiteral,
    kGlob,
  };
  Kind kind = Kind::kLiteral;
  std::string literal;
  Atoms atoms;

  bool MatchesName(string_view name) const {
    switch (kind) {
      case Kind::kAnyName:
        return true;
      case Kind::kLiteral:
        return name == literal;
      case Kind::kGlob:
        return MatchName(atoms, name);
      case Kind::kAnyPath:
        break;
    }
    return false;
  }
};

// Matches `rel` element by element. "**" is to elements what '*' is to characters, so the
// same single-backtrack scheme applies.
bool MatchSegments(const std::vector<Segment>& segs, string_view rel) {
  const size_t end = rel.size() + 1;  // position past the last element
  auto element_end = [rel](size_t pos) {
    size_t stop = rel.find('/', pos);
    return stop == kNpos ? rel.size() : stop;
  };
  size_t s = 0;
  size_t pos = 0;
  size_t star_s = kNpos;
  size_t star_pos = 0;
  while (pos < end) {
    if (s < segs.size() && segs[s].kind == Segment::Kind::kAnyPath) {
      star_s = ++s;
      star_pos = pos;
      continue;
    }
    const size_t stop = element_end(pos);
    if (s < segs.size() && segs[s].MatchesName(rel.substr(pos, stop - pos))) {
      ++s;
      pos = stop + 1;
      continue;
    }
    if (star_s == kNpos) return false;
    s = star_s;
    star_pos = element_end(star_pos) + 1;
    pos = star_pos;
  }
  while (s < segs.size() && segs[s].kind == Segment::Kind::kAnyPath) ++s;
  return s == segs.size();
}

// Drops trailing spaces unless escaped with '\\'.
string_view TrimTrailingSpaces(string_view s) {
  size_t keep = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') continue;
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    keep = i + 1;
  }
  return s.substr(0, keep);
}

// "\/" is a plain "/" (it separates and anchors like one).
std::string UnescapeSlashes(string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      if (s[i + 1] != '/') out.push_back('\\');
      out.push_back(s[++i]);
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

struct IgnoreFile::Pattern {
  enum class Kind : uint8_t {
    kName,        // basename == literal
    kNameSuffix,  // basename ends with literal ("*.log")
    kNamePrefix,  // basename starts with literal ("core.*")
    kNameGlob,    // glob over the basename
    kPath,        // relative path == literal
    kPathGlob,    // element-wise glob over the relative path
  };
  Kind kind = Kind::kName;
  bool negated = false;
  bool dir_only = false;
  std::string literal;
  Atoms atoms;
  std::vector<Segment> segments;

  bool Matches(string_view rel, string_view base, bool is_dir) const {
    if (dir_only && !is_dir) return false;
    switch (kind) {
      case Kind::kName:
        return base == literal;
      case Kind::kNameSuffix:
        return base.size() >= literal.size() &&
               base.substr(base.size() - literal.size()) == literal;
      case Kind::kNamePrefix:
        return base.size() >= literal.size() && base.substr(0, literal.size()) == literal;
      case Kind::kNameGlob:
        return MatchName(atoms, base);
      case Kind::kPath:
        return rel == literal;
      case Kind::kPathGlob:
        return MatchSegments(segments, rel);
    }
    return false;
  }
};

namespace {

// Compiles one line of an ignore file; false when the line holds no usable pattern (blank,
// comment, or malformed: git never matches those either).
bool CompileLine(string_view line, bool* negated, bool* dir_only, std::string* body) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return false;
  line = TrimTrailingSpaces(line);
  *negated = false;
  if (!line.empty() && line[0] == '!') {
    *negated = true;
    line.remove_prefix(1);
  }
  *dir_only = false;
  if (!line.empty() && line.back() == '/') {
    *dir_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return false;
  *body = UnescapeSlashes(line);
  return true;
}

}  // namespace

IgnoreFile::IgnoreFile(std::string dir, absl::string_view text) : dir_(std::move(dir)) {
  string_view rest(text.data(), text.size());
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // UTF-8 byte order mark
  std::string body;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const string_view line = rest.substr(0, nl);
    rest = nl == kNpos ? string_view() : rest.substr(nl + 1);

    Pattern pattern;
    if (!CompileLine(line, &pattern.negated, &pattern.dir_only, &body)) continue;

    if (body.find('/') == std::string::npos) {
      // No slash: the pattern matches the name at any depth.
      Atoms& atoms = pattern.atoms;
      if (!ParseName(body, &atoms)) continue;
      const size_t n = atoms.size();
      const bool first_star = n > 0 && atoms.front().kind == Atom::Kind::kStar;
      const bool last_star = n > 0 && atoms.back().kind == Atom::Kind::kStar;
      if (IsChars(atoms, 0, n)) {
        pattern.kind = Pattern::Kind::kName;
        pattern.literal = CharsOf(atoms, 0, n);
      } else if (n >= 2 && first_star && IsChars(atoms, 1, n)) {
        pattern.kind = Pattern::Kind::kNameSuffix;
        pattern.literal = CharsOf(atoms, 1, n);
      } else if (n >= 2 && last_star && IsChars(atoms, 0, n - 1)) {
        pattern.kind = Pattern::Kind::kNamePrefix;
        pattern.literal = CharsOf(atoms, 0, n - 1);
      } else {
        pattern.kind = Pattern::Kind::kNameGlob;
      }
      if (pattern.kind != Pattern::Kind::kNameGlob) pattern.atoms = Atoms();
      patterns_.push_back(std::move(pattern));
      continue;
    }

    // A slash at the start or in the middle: anchored to dir, matched element by element.
    string_view path = body;
    if (path[0] == '/') path.remove_prefix(1);
    std::vector<Segment>& segs = pattern.segments;
    bool ok = true;
    bool all_literal = true;
    std::string joined;
    for (size_t pos = 0; pos <= path.size();) {
      size_t stop = path.find('/', pos);
      if (stop == kNpos) stop = path.size();
      const string_view elem = path.substr(pos, stop - pos);
      pos = stop + 1;
      Segment seg;
      if (elem == "**") {
        seg.kind = Segment::Kind::kAnyPath;
        all_literal = false;
        // Consecutive "**" elements mean no more than one.
        if (!segs.empty() && segs.back().kind == Segment::Kind::kAnyPath) continue;
      } else {
        if (!ParseName(elem, &seg.atoms)) {
          ok = false;
          break;
        }
        if (IsChars(seg.atoms, 0, seg.atoms.size())) {
          seg.kind = Segment::Kind::kLiteral;
          seg.literal = CharsOf(seg.atoms, 0, seg.atoms.size());
          seg.atoms = Atoms();
          if (!segs.empty()) joined.push_back('/');
          joined += seg.literal;
        } else {
          seg.kind = Segment::Kind::kGlob;
          all_literal = false;
        }
      }
      segs.push_back(std::move(seg));
    }
    if (!ok) continue;
    if (all_literal) {
      pattern.kind = Pattern::Kind::kPath;
      pattern.literal = std::move(joined);
      segs.clear();
    } else {
      pattern.kind = Pattern::Kind::kPathGlob;
      // A trailing "/**" matches what is inside, not the folder itself: at least one element.
      if (segs.back().kind == Segment::Kind::kAnyPath) {
        Segment one;
        one.kind = Segment::Kind::kAnyName;
        segs.insert(segs.end() - 1, std::move(one));
      }
    }
    patterns_.push_back(std::move(pattern));
  }
}

IgnoreFile::~IgnoreFile() = default;

IgnoreFile::Verdict IgnoreFile::Match(absl::string_view path_in, bool is_dir) const {
  if (patterns_.empty()) return Verdict::kNone;
  string_view path(path_in.data(), path_in.size());
  const string_view dir(dir_);
  if (path.size() <= dir.size() || path.substr(0, dir.size()) != dir) return Verdict::kNone;
  string_view rel = path.substr(dir.size());
  if (dir.empty() || dir.back() != '/') {
    if (rel[0] != '/') return Verdict::kNone;  // "/a/bc" is not inside "/a/b"
    rel.remove_prefix(1);
  }
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  if (rel.empty()) return Verdict::kNone;
  const size_t slash = rel.rfind('/');
  const string_view base = slash == kNpos ? rel : rel.substr(slash + 1);

  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->Matches(rel, base, is_dir)) {
      return it->negated ? Verdict::kIncluded : Verdict::kIgnored;
    }
  }
  return Verdict::kNone;
}

bool IsIgnored(const IgnoreChain& chain, absl::string_view path, bool is_dir) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (*it == nullptr) continue;
    switch ((*it)->Match(path, is_dir)) {
      case IgnoreFile::Verdict::kIgnored:
        return true;
      case IgnoreFile::Verdict::kIncluded:
        return false;
      case IgnoreFile::Verdict::kNone:
        break;
    }
  }
  return false;
}

}  // namespace orvald::linecount
