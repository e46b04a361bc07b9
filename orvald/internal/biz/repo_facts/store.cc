/*
 * Turns facts into a flat byte string and back, and keeps each string in one file per repository
 * and kind. A save has EncodeFile lay out a header, the key, the stamp, the facts and a closing
 * checksum, then writes a temporary file and renames it over the final one. A load checks the
 * magic and the checksum before it parses a field, then reads the fields in the order they were
 * written. The format carries no field names, so Encode and Decode of a type must handle the same
 * fields in the same order.
 */
#include "orvald/internal/biz/repo_facts/store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "absl/strings/str_cat.h"
#include "common/read_file.h"
#include "common/stable_hash.h"

namespace orvald::repo_facts {
namespace {

constexpr char kMagic[] = "orvald-facts\n";
// Raised whenever what a file holds, or what the facts mean, changes.
constexpr uint64_t kVersion = 1;

class Encoder {
 public:
  // Lowest byte first whatever the host's byte order: 258 becomes 02 01 and six zero bytes. The
  // fixed width of eight is what the minimum sizes given to Decoder::Count are built on.
  void U64(uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
    out_.append(b, 8);
  }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  // The length goes first, so the text may hold newlines and zero bytes; an empty one still takes
  // eight bytes.
  void Str(absl::string_view s) {
    U64(s.size());
    out_.append(s.data(), s.size());
  }
  void Time(absl::Time t) { I64(absl::ToUnixNanos(t)); }
  // Keeps only the offset in force at that instant, in seconds east of UTC; the zone's name and
  // rules are lost.
  void CommitTime(const git::CommitTime& t) {
    Time(t.time);
    I64(t.zone.At(t.time).offset);
  }
  void Status(const absl::Status& s) {
    U64(static_cast<uint64_t>(s.code()));
    Str(s.message());
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

// Reads from text it does not own, which must outlive it. A failure sticks: later reads give zeros
// and empty values, so a caller can read a whole structure and test ok() once at the end.
class Decoder {
 public:
  explicit Decoder(absl::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool done() const { return in_.empty(); }

  uint64_t U64() {
    if (in_.size() < 8) return Fail();
    uint64_t v = 0;
    // Without the unsigned cast a byte such as 0x80 could be sign-extended and set every higher
    // bit of the result.
    for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(8);
    return v;
  }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  std::string Str() {
    const uint64_t n = U64();
    // The length is compared with what is left before anything is copied, so a damaged one cannot
    // cause a huge allocation.
    if (!ok_ || n > in_.size()) return Fail(), std::string();
    std::string s(in_.substr(0, n));
    in_.remove_prefix(n);
    return s;
  }
  // A count of items, each at least `min_size` bytes: never more than the bytes left.
  size_t Count(size_t min_size) {
    const uint64_t n = U64();
    // Dividing avoids the overflow that n * min_size could have. With 100 bytes left and a minimum
    // of 48, a count of 2 passes and 3 fails.
    if (!ok_ || n > in_.size() / min_size) return Fail(), 0;
    return static_cast<size_t>(n);
  }
  absl::Time Time() { return absl::FromUnixNanos(I64()); }
  git::CommitTime CommitTime() {
    git::CommitTime t;
    t.time = Time();
    const int64_t offset = I64();
    // Checked while still 64 bits wide, since the cast to int below could turn a wild value into a
    // plausible one.
    if (offset < -24 * 3600 || offset > 24 * 3600) return Fail(), t;
    t.zone = absl::FixedTimeZone(static_cast<int>(offset));
    return t;
  }
  absl::Status Status() {
    const uint64_t code = U64();
    std::string message = Str();
    // Rejects numbers above the last canonical code before the cast. For code 0 the message is
    // dropped, as an OK status carries none.
    if (code > static_cast<uint64_t>(absl::StatusCode::kUnauthenticated)) {
      return Fail(), absl::Status();
    }
    return absl::Status(static_cast<absl::StatusCode>(code), message);
  }
  bool Bool() {
    const uint64_t v = U64();
    if (v > 1) Fail();
    return v == 1;
  }

 private:
  // Emptying the input is what makes later reads fail too. It also makes done() true, so done()
  // alone does not prove success.
  uint64_t Fail() {
    ok_ = false;
    in_ = {};
    return 0;
  }
  absl::string_view in_;
  bool ok_ = true;
};

void Encode(Encoder& e, const HistoryFacts& f) {
  e.Status(f.head_status);
  e.Str(f.head_output);
  e.CommitTime(f.head);
  e.Time(f.created);
  e.Status(f.user_status);
  e.Str(f.user_output);
  e.Str(f.email);
  e.U64(f.commits_all_refs);
  e.U64(f.commits);
  e.U64(f.committer_days);
  e.U64(f.author_days);
  e.U64(f.recent.size());
  for (const UserCommit& c : f.recent) {
    e.Str(c.hash);
    e.CommitTime(c.authored);
    e.CommitTime(c.committed);
    e.Time(c.reach);
    // This flag tells the reader whether the change fields follow; without changes the next commit
    // starts right here.
    e.U64(c.changes.has_value());
    if (!c.changes) continue;
    e.U64(c.changes->listed_files);
    e.U64(c.changes->files.size());
    for (const git::FileChange& fc : c.changes->files) {
      e.Str(fc.path);
      e.U64(fc.added);
      e.U64(fc.deleted);
      e.U64(fc.binary);
    }
  }
}

// Appends to `recent`, so `f` must start out fresh. After a failed read it is left partly filled
// and has to be thrown away.
void Decode(Decoder& d, HistoryFacts* f) {
  f->head_status = d.Status();
  f->head_output = d.Str();
  f->head = d.CommitTime();
  f->created = d.Time();
  f->user_status = d.Status();
  f->user_output = d.Str();
  f->email = d.Str();
  f->commits_all_refs = static_cast<uint32_t>(d.U64());
  f->commits = d.U64();
  f->committer_days = d.U64();
  f->author_days = d.U64();
  // The smallest commit takes 8 + 16 + 16 + 8 + 8 = 56 bytes, so 48 is a lower bound. A count that
  // is too high still ends at the loop's ok() test.
  const size_t n = d.Count(48);
  for (size_t i = 0; i < n && d.ok(); ++i) {
    UserCommit c;
    c.hash = d.Str();
    c.authored = d.CommitTime();
    c.committed = d.CommitTime();
    c.reach = d.Time();
    if (d.Bool()) {
      git::CommitChanges changes;
      changes.listed_files = static_cast<uint32_t>(d.U64());
      // An empty path's length and three numbers: 4 x 8 = 32 bytes.
      const size_t files = d.Count(32);
      for (size_t j = 0; j < files && d.ok(); ++j) {
        git::FileChange fc;
        fc.path = d.Str();
        fc.added = static_cast<uint32_t>(d.U64());
        fc.deleted = static_cast<uint32_t>(d.U64());
        fc.binary = d.Bool();
        changes.files.push_back(std::move(fc));
      }
      c.changes = std::move(changes);
    }
    f->recent.push_back(std::move(c));
  }
}

void Encode(Encoder& e, const StatusTree& t) {
  e.U64(t.size);
  e.Str(t.major_language);
}

void Decode(Decoder& d, StatusTree* t) {
  t->size = d.U64();
  t->major_language = d.Str();
}

void Encode(Encoder& e, const DetailTree& t) {
  e.U64(t.size);
  e.U64(t.tracked_files);
  e.U64(t.languages.size());
  for (const std::string& l : t.languages) e.Str(l);
}

void Decode(Decoder& d, DetailTree* t) {
  t->size = d.U64();
  t->tracked_files = d.U64();
  const size_t n = d.Count(8);
  for (size_t i = 0; i < n && d.ok(); ++i) t->languages.push_back(d.Str());
}

template <typename T>
std::string EncodeFile(const std::string& repo, const char* kind, const Stored<T>& s) {
  Encoder e;
  e.out() = kMagic;
  e.Str(kind);
  e.U64(kVersion);
  e.Str(repo);
  e.Str(s.key);
  e.Str(s.stamp.refs);
  e.Str(s.stamp.index);
  Encode(e, s.facts);
  // The sum is computed before U64 appends it, so it covers everything from the magic to the last
  // fact and not itself.
  e.U64(common::StableHash64(e.out()));
  // out() returns a reference, so without the move the whole text would be copied.
  return std::move(e.out());
}

template <typename T>
std::optional<Stored<T>> DecodeFile(absl::string_view text, const std::string& repo,
                                    const char* kind) {
  const size_t magic = std::strlen(kMagic);
  // The length test comes first: it keeps the subtraction of 8 below from wrapping on a short
  // file.
  if (text.size() < magic + 8 || text.substr(0, magic) != kMagic) return std::nullopt;
  const absl::string_view body = text.substr(0, text.size() - 8);
  Decoder sum(text.substr(text.size() - 8));
  if (sum.U64() != common::StableHash64(body)) return std::nullopt;

  Decoder d(body.substr(magic));
  // The reads run left to right, in file order, and stop at the first mismatch. The version is
  // tested before the fields whose layout it governs.
  if (d.Str() != kind || d.U64() != kVersion || d.Str() != repo) return std::nullopt;
  Stored<T> s;
  s.key = d.Str();
  s.stamp.refs = d.Str();
  s.stamp.index = d.Str();
  Decode(d, &s.facts);
  // Bytes left over after the last fact are refused as well.
  if (!d.ok() || !d.done()) return std::nullopt;
  return s;
}

// A name no other writer uses at the same time.
std::string TempName(const std::string& path) {
  // The process id tells processes apart, the counter tells threads and repeated saves within one
  // process apart.
  static std::atomic<uint64_t> counter{0};
  return absl::StrCat(path, ".tmp.", ::getpid(), ".", counter.fetch_add(1));
}

bool WriteWhole(int fd, absl::string_view data) {
  // write() may take fewer bytes than offered, so the loop goes on with the rest; a call
  // interrupted by a signal is simply repeated.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string DefaultStoreFolder() {
  const char* xdg = ::getenv("XDG_CACHE_HOME");
  // Only an absolute path counts; a relative one would tie the cache to the working directory.
  // Otherwise HOME is tried.
  if (xdg != nullptr && xdg[0] == '/') return absl::StrCat(xdg, "/orvald");
  const char* home = ::getenv("HOME");
  if (home != nullptr && home[0] == '/') return absl::StrCat(home, "/.cache/orvald");
  return "";
}

Store::Store(std::string folder) : folder_(std::move(folder)) {}

// Hashing keeps the slashes of `repo` out of the file name. Two paths could share a hash, which is
// why DecodeFile compares the stored path.
std::string Store::PathOf(const std::string& repo, const char* kind) const {
  return absl::StrCat(folder_, "/", common::StableHashHex(repo), ".", kind);
}

template <typename T>
static std::optional<Stored<T>> Load(const Store& store, const std::string& folder,
                                     const std::string& repo, const char* kind) {
  if (folder.empty()) return std::nullopt;
  absl::StatusOr<std::string> text = common::ReadFile(store.PathOf(repo, kind));
  if (!text.ok()) return std::nullopt;
  return DecodeFile<T>(*text, repo, kind);
}

template <typename T>
static void SaveFile(const Store& store, const std::string& folder, const std::string& repo,
                     const char* kind, const Stored<T>& s) {
  if (folder.empty()) return;
  // The folder above may be missing too (a fresh ~/.cache); the folder itself is the user's.
  const size_t slash = folder.rfind('/');
  // Results are ignored: the folders usually exist already, and a real failure shows when open()
  // fails. Only one level above is made, and none for a folder directly under the root.
  if (slash != std::string::npos && slash > 0) ::mkdir(folder.substr(0, slash).c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  const std::string path = store.PathOf(repo, kind);
  const std::string temp = TempName(path);
  // O_EXCL refuses a name that already exists, such as one left by a dead process with the same
  // id; that save is then skipped.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const bool written = WriteWhole(fd, EncodeFile(repo, kind, s));
  const bool closed = ::close(fd) == 0;
  // The rename happens only after a full write and a clean close, as close() can report a late
  // write error. On any failure the old file stays and the temporary one is removed.
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

// The kind is both the file's suffix and a header field, so each load must name the same kind as
// its Save.
std::optional<Stored<HistoryFacts>> Store::LoadHistory(const std::string& repo) const {
  return Load<HistoryFacts>(*this, folder_, repo, "history");
}
std::optional<Stored<StatusTree>> Store::LoadStatusTree(const std::string& repo) const {
  return Load<StatusTree>(*this, folder_, repo, "status");
}
std::optional<Stored<DetailTree>> Store::LoadDetailTree(const std::string& repo) const {
  return Load<DetailTree>(*this, folder_, repo, "detail");
}
void Store::Save(const std::string& repo, const Stored<HistoryFacts>& s) const {
  SaveFile(*this, folder_, repo, "history", s);
}
void Store::Save(const std::string& repo, const Stored<StatusTree>& s) const {
  SaveFile(*this, folder_, repo, "status", s);
}
void Store::Save(const std::string& repo, const Stored<DetailTree>& s) const {
  SaveFile(*this, folder_, repo, "detail", s);
}

}  // namespace orvald::repo_facts
