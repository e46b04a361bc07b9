#include "orvald/internal/conf/loader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>
#include <yaml-cpp/yaml.h>

#include "absl/strings/str_cat.h"
#include "common/list_folder.h"
#include "common/path.h"
#include "common/read_file.h"
#include "common/status.h"

namespace orvald::conf {
namespace {

using Json = nlohmann::json;

// Nesting deeper than this is refused rather than risking the stack (a YAML alias can even
// make a node contain itself).
constexpr int kMaxDepth = 512;

// What YAML aliases and placeholders may expand a configuration to, in units of one per value
// and one per byte of text. Both repeat what they refer to, so a few lines can stand for an
// enormous tree (each alias of a chain repeating the one before); past this the load fails
// instead of exhausting memory.
constexpr size_t kMaxExpandedSize = size_t{1} << 18;
constexpr char kTooLarge[] = "larger than 262144 values and text bytes once expanded";

// Counts down kMaxExpandedSize over one read of the configuration.
class ExpansionBudget {
 public:
  // Takes `units`; false, taking nothing, when fewer are left.
  bool Take(size_t units) {
    if (units > left_) return false;
    left_ -= units;
    return true;
  }
  size_t left() const { return left_; }

 private:
  size_t left_ = kMaxExpandedSize;
};

// The text after the last "." of a file name, empty when there is none.
std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

struct File {
  std::string name;  // base name
  std::string path;  // as opened
};

// The files `path` stands for, in reading order.
absl::StatusOr<std::vector<File>> ListFiles(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return common::PathError("stat", path, errno);
  if (!S_ISDIR(st.st_mode)) return std::vector<File>{{common::LastElement(path), path}};

  absl::StatusOr<std::vector<common::FolderEntry>> entries = common::ReadDir(path);
  if (!entries.ok()) return entries.status();
  std::vector<File> files;
  for (common::FolderEntry& entry : *entries) {
    std::string name = std::move(entry.name);
    if (name[0] == '.') continue;
    std::string full = common::JoinPath(path, name);
    // stat, not the entry's type: a symbolic link to a file counts as a file. A link that
    // leads nowhere is no regular file and is passed over like a sub-folder.
    struct stat entry_st;
    if (::stat(full.c_str(), &entry_st) == 0 && S_ISREG(entry_st.st_mode)) {
      files.push_back({std::move(name), std::move(full)});
    }
  }
  return files;
}

// ---- YAML ----

bool IsDecimalInteger(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// [-+]? ( "." digits | digits ( "." digits? )? ) ( [eE] [-+]? digits )?
bool IsFloat(std::string_view s) {
  auto digits = [&s]() {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    s.remove_prefix(n);
    return n;
  };
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t mantissa = digits();
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (!s.empty() && (s[0] == 'e' || s[0] == 'E')) {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    if (digits() == 0) return false;
  }
  return s.empty();
}

// The value of an untagged, unquoted scalar. Infinities and NaN stay text: JSON has no
// spelling for them.
Json PlainScalar(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  std::string_view digits = s;
  if (digits[0] == '+') digits.remove_prefix(1);  // from_chars takes no plus sign
  const char* end = digits.data() + digits.size();
  if (IsDecimalInteger(s)) {
    int64_t i;
    if (auto r = std::from_chars(digits.data(), end, i); r.ec == std::errc() && r.ptr == end) {
      return i;
    }
    uint64_t u;
    if (auto r = std::from_chars(digits.data(), end, u); r.ec == std::errc() && r.ptr == end) {
      return u;
    }
  }
  if (IsFloat(s)) {
    double d;
    if (auto r = std::from_chars(digits.data(), end, d); r.ec == std::errc() && r.ptr == end) {
      return d;
    }
  }
  return s;
}

// Throws std::runtime_error for what JSON cannot hold, and when the tree outgrows `budget`
// (an alias is converted again at every use); caught by DecodeYaml.
Json YamlToJson(const YAML::Node& node, int depth, ExpansionBudget& budget) {
  if (depth > kMaxDepth) throw std::runtime_error("nesting too deep");
  const size_t text_size = node.IsScalar() ? node.Scalar().size() : 0;
  if (!budget.Take(1 + text_size)) throw std::runtime_error(kTooLarge);
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return nullptr;
    case YAML::NodeType::Scalar:
      return node.Tag() == "?" ? PlainScalar(node.Scalar()) : Json(node.Scalar());
    case YAML::NodeType::Sequence: {
      Json array = Json::array();
      for (const YAML::Node& item : node) array.push_back(YamlToJson(item, depth + 1, budget));
      return array;
    }
    case YAML::NodeType::Map: {
      Json object = Json::object();
      for (const auto& item : node) {
        if (!item.first.IsScalar()) {
          throw std::runtime_error(absl::StrCat("line ", item.first.Mark().line + 1,
                                                ": mapping key is not a scalar"));
        }
        if (!budget.Take(item.first.Scalar().size())) throw std::runtime_error(kTooLarge);
        object[item.first.Scalar()] = YamlToJson(item.second, depth + 1, budget);
      }
      return object;
    }
  }
  return nullptr;
}

absl::StatusOr<Json> DecodeYaml(const std::string& text, ExpansionBudget& budget) {
  try {
    YAML::Node root = YAML::Load(text);
    if (root.IsNull()) return Json::object();  // an empty document
    if (!root.IsMap()) return common::Error("top level is not a mapping");
    return YamlToJson(root, 0, budget);
  } catch (const YAML::Exception& e) {
    return common::Error(e.what());
  } catch (const std::exception& e) {
    return common::Error(e.what());
  }
}

// ---- JSON ----

absl::StatusOr<Json> DecodeJson(const std::string& text) {
  // The parser keeps its own stack, but copying, merging and resolving the tree recurse.
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) throw std::runtime_error("nesting too deep");
    return true;
  };
  try {
    Json root = Json::parse(text, limit_depth);
    if (!root.is_object()) return common::Error("top level is not an object");
    return root;
  } catch (const std::runtime_error& e) {
    return common::Error(e.what());
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (size_t tag = what.find("] "); !what.empty() && what[0] == '[' && tag != what.npos) {
      what.remove_prefix(tag + 2);
    }
    return common::Error(std::string(what));
  }
}

// ---- XML ----

// A leaf element becomes its text, any other element an object of its child elements.
Json XmlToJson(const pugi::xml_node& element, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("nesting too deep");
  bool leaf = true;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_element) {
      leaf = false;
      break;
    }
  }
  if (leaf && depth > 0) {
    std::string text;
    for (const pugi::xml_node& child : element.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        text += child.value();
      }
    }
    return text;
  }
  Json object = Json::object();
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    Json value = XmlToJson(child, depth + 1);
    auto it = object.find(child.name());
    if (it == object.end()) {
      object[child.name()] = std::move(value);
    } else if (it->is_array()) {  // values are text or objects, so an array means repeats
      it->push_back(std::move(value));
    } else {
      *it = Json::array({std::move(*it), std::move(value)});
    }
  }
  return object;
}

absl::StatusOr<Json> DecodeXml(const std::string& text) {
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
  if (!result) {
    return common::Error(absl::StrCat(result.description(), " at offset ", result.offset));
  }
  try {
    return XmlToJson(doc.document_element(), 0);
  } catch (const std::exception& e) {
    return common::Error(e.what());
  }
}

absl::StatusOr<Json> Decode(const File& file, const std::string& format, const std::string& text,
                            ExpansionBudget& budget) {
  absl::StatusOr<Json> tree;
  if (format == "yaml") {
    tree = DecodeYaml(text, budget);
  } else if (format == "json") {
    tree = DecodeJson(text);
  } else if (format == "xml") {
    tree = DecodeXml(text);
  } else {
    return common::Error(absl::StrCat("unsupported key: ", file.name, " format: ", format));
  }
  if (!tree.ok()) {
    return common::Annotate(absl::StrCat("parse config file ", file.path), tree.status());
  }
  return tree;
}

// ---- merging and placeholders ----

void Merge(Json& into, const Json& from) {
  for (auto it = from.begin(); it != from.end(); ++it) {
    auto have = into.find(it.key());
    if (have != into.end() && have->is_object() && it->is_object()) {
      Merge(*have, *it);
    } else {
      into[it.key()] = *it;
    }
  }
}

// The value at a dotted path, or nullptr when it is absent or null.
const Json* Lookup(const Json& tree, std::string_view key) {
  const Json* node = &tree;
  for (;;) {
    size_t dot = key.find('.');
    std::string_view segment = key.substr(0, dot);
    if (node->is_object()) {
      auto it = node->find(segment);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      size_t index;
      const char* end = segment.data() + segment.size();
      auto r = std::from_chars(segment.data(), end, index);
      if (r.ec != std::errc() || r.ptr != end || index >= node->size()) return nullptr;
      node = &(*node)[index];
    } else {
      return nullptr;
    }
    if (dot == std::string_view::npos) break;
    key.remove_prefix(dot + 1);
  }
  return node->is_null() ? nullptr : node;
}

std::string PlainText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The units of `value` for ExpansionBudget, counted only as far as `limit`: past it, any
// number above `limit`.
size_t ExpandedSize(const Json& value, size_t limit) {
  size_t size = 1;
  if (value.is_string()) return size + value.get_ref<const std::string&>().size();
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end() && size <= limit; ++it) {
      size += it.key().size() + ExpandedSize(*it, limit - size);
    }
  } else if (value.is_array()) {
    for (auto it = value.begin(); it != value.end() && size <= limit; ++it) {
      size += ExpandedSize(*it, limit - size);
    }
  }
  return size;
}

// `text` with its placeholders replaced from `tree`; nullopt once the replacements outgrow
// `budget`.
std::optional<Json> Expand(const std::string& text, const Json& tree, ExpansionBudget& budget) {
  std::string out;
  size_t done = 0;  // text[0, done) is in `out`
  for (size_t open = text.find("${"); open != std::string::npos; open = text.find("${", done)) {
    size_t close = text.find('}', open + 2);
    if (close == std::string::npos) break;
    std::string_view body(text.data() + open + 2, close - open - 2);
    std::string_view key = body;
    std::optional<std::string_view> fallback;
    if (size_t colon = body.find(':'); colon != body.npos) {
      key = body.substr(0, colon);
      fallback = body.substr(colon + 1);
    }
    const Json* value = Lookup(tree, key);
    if (open == 0 && close + 1 == text.size() && value != nullptr && !value->is_string()) {
      // The whole value is one placeholder: keep the type.
      if (!budget.Take(ExpandedSize(*value, budget.left()))) return std::nullopt;
      return *value;
    }
    const size_t before = out.size();
    out.append(text, done, open - done);
    if (value != nullptr) {
      out += PlainText(*value);
    } else if (fallback.has_value()) {
      out += *fallback;
    }
    if (!budget.Take(out.size() - before)) return std::nullopt;
    done = close + 1;
  }
  if (done == 0) return text;
  out.append(text, done, std::string::npos);
  return out;
}

absl::Status ExpandAll(Json& node, const Json& tree, ExpansionBudget& budget) {
  if (node.is_string()) {
    const std::string& text = node.get_ref<const std::string&>();
    if (text.find("${") == std::string::npos) return absl::OkStatus();
    std::optional<Json> expanded = Expand(text, tree, budget);
    if (!expanded.has_value()) {
      return common::Error(absl::StrCat("expand placeholders: ", kTooLarge));
    }
    node = *std::move(expanded);
  } else if (node.is_structured()) {
    for (Json& child : node) {
      if (absl::Status s = ExpandAll(child, tree, budget); !s.ok()) return s;
    }
  }
  return absl::OkStatus();
}

// Reads, merges and resolves everything `path` stands for. Logs each file read when `log`
// is given.
absl::StatusOr<Json> ReadTree(const std::string& path, const common::Logger* log) {
  absl::StatusOr<std::vector<File>> files = ListFiles(path);
  if (!files.ok()) return files.status();
  ExpansionBudget budget;
  Json merged = Json::object();
  for (const File& file : *files) {
    absl::StatusOr<std::string> text = common::ReadFile(file.path);
    if (!text.ok()) return text.status();
    std::string format = Extension(file.name);
    if (log != nullptr) log->Info(absl::StrCat("config loaded: ", file.name, " format: ", format));
    absl::StatusOr<Json> tree = Decode(file, format, *text, budget);
    if (!tree.ok()) return tree.status();
    Merge(merged, *tree);
  }
  Json resolved = merged;
  if (absl::Status s = ExpandAll(resolved, merged, budget); !s.ok()) return s;
  return resolved;
}

}  // namespace

absl::StatusOr<std::unique_ptr<Loader>> Loader::Load(std::string path, common::Logger log) {
  absl::StatusOr<Json> tree = ReadTree(path, &log);
  if (!tree.ok()) return tree.status();
  return std::unique_ptr<Loader>(new Loader(std::move(path), std::move(log), *std::move(tree)));
}

Loader::Loader(std::string path, common::Logger log, nlohmann::json tree)
    : path_(std::move(path)), log_(std::move(log)), tree_(std::move(tree)), current_(tree_) {}

Loader::~Loader() { Close(); }

nlohmann::json Loader::Current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

absl::Status Loader::Watch() {
  std::lock_guard<std::mutex> lock(lifecycle_mu_);
  if (closed_) return common::Error("watch config: loader is closed");
  if (watcher_.joinable()) return common::Error("watch config: already watching");

  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return common::PathError("stat", path_, errno);
  // A file is watched through its folder: an editor that saves by renaming a new file over
  // the old one would leave a watch on the file itself looking at the old, unlinked copy.
  std::string dir = path_;
  std::string only_name;
  if (!S_ISDIR(st.st_mode)) {
    dir = std::filesystem::path(path_).parent_path().string();
    if (dir.empty()) dir = ".";
    only_name = common::LastElement(path_);
  }

  int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return common::PathError("inotify_init1", path_, errno);
  if (::inotify_add_watch(inotify_fd, dir.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
    int err = errno;
    ::close(inotify_fd);
    return common::PathError("watch", dir, err);
  }
  int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    int err = errno;
    ::close(inotify_fd);
    return common::PathError("eventfd", path_, err);
  }
  inotify_fd_ = inotify_fd;
  wake_fd_ = wake_fd;
  watcher_ = std::jthread([this, inotify_fd, wake_fd, only_name](std::stop_token stop) {
    WatchLoop(stop, inotify_fd, wake_fd, only_name);
  });
  return absl::OkStatus();
}

void Loader::Close() {
  std::lock_guard<std::mutex> lock(lifecycle_mu_);
  closed_ = true;
  if (watcher_.joinable()) {
    watcher_.request_stop();
    uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watcher_.join();
  }
  for (int* fd : {&inotify_fd_, &wake_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void Loader::WatchLoop(std::stop_token stop, int inotify_fd, int wake_fd, std::string only_name) {
  alignas(inotify_event) char buf[16 * 1024];
  pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  while (!stop.stop_requested()) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_.Error(absl::StrCat("watch config: poll: ", common::ErrnoText(errno)));
      return;
    }
    if (fds[1].revents != 0 || stop.stop_requested()) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      log_.Error("watch config: the inotify descriptor failed");
      return;
    }

    // Drain everything queued, then re-read once for the whole batch.
    std::vector<std::string> changed;
    bool overflow = false;
    for (;;) {
      ssize_t len = ::read(inotify_fd, buf, sizeof buf);
      if (len < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        log_.Error(absl::StrCat("watch config: read: ", common::ErrnoText(errno)));
        return;
      }
      if (len == 0) break;
      for (const char* p = buf; p < buf + len;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        if ((event->mask & IN_Q_OVERFLOW) != 0) overflow = true;
        if (event->len == 0 || (event->mask & IN_ISDIR) != 0) continue;
        std::string name = event->name;  // NUL-padded
        if (name.empty()) continue;
        bool wanted = only_name.empty() ? name[0] != '.' : name == only_name;
        if (wanted && std::find(changed.begin(), changed.end(), name) == changed.end()) {
          changed.push_back(std::move(name));
        }
      }
    }
    // Events were lost: something may have changed.
    if (overflow && changed.empty()) changed.push_back(common::LastElement(path_));
    if (changed.empty()) continue;

    for (const std::string& name : changed) log_.Info(absl::StrCat("config changed: ", name));
    Reload();
  }
}

void Loader::Reload() {
  absl::StatusOr<Json> tree = ReadTree(path_, nullptr);
  if (!tree.ok()) {
    log_.Error(absl::StrCat("reload config: ", tree.status().message()));
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  current_ = *std::move(tree);
}

}  // namespace orvald::conf
