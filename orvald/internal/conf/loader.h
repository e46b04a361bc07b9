#ifndef ORVALD_INTERNAL_CONF_LOADER_H_
#define ORVALD_INTERNAL_CONF_LOADER_H_

// Loads the daemon's configuration files into one tree and watches them for changes. The
// loader composes files.h (which files), decode.h (each file's tree), resolve.h (merging,
// placeholders and the size budget) and platform/file_watch.
//
// Files. A path naming a folder reads every entry directly inside it that is a regular file
// (symbolic links are followed for that test) and whose name does not begin with "."; sub-
// folders are not entered and the files are read in name order. Any other path is read as a
// single file. A file's format is the text after the last "." of its name: "yaml", "json" and
// "xml" are decoded, anything else (for example "yml", or a name without a dot) fails with
// "unsupported key: <name> format: <ext>". Each file must hold a mapping at its top level (for
// XML, the root element's children) and nest at most 512 levels below it ("parse config
// file <file>: nesting too deep"). Errors read like the system's: "stat <path>: no such file
// or directory", "open <file>: permission denied", "parse config file <file>: <reason>".
//
// Values. YAML plain scalars (untagged and unquoted) become null, booleans (true/True/TRUE,
// false/False/FALSE), integers (decimal) or floats when they look like one and stay text
// otherwise; quoted or tagged scalars are always text. JSON is taken as it is. In XML, child
// elements become keys, a leaf element's text becomes a text value, repeated sibling names
// become an array, and attributes are ignored.
//
// Merging. Files are merged in the order read: a later file overrides an earlier one key by
// key, mappings are merged deeply, anything else (arrays included) is replaced whole.
//
// Placeholders. After merging, every text value (keys are left alone) has each "${key}" and
// "${key:default}" replaced: key is a dotted path into the merged tree ("server.grpc.addr";
// a decimal segment indexes an array), default is everything after the first ":". The
// replacement is the key's value in plain text (texts as they are, numbers and booleans as
// JSON writes them, mappings and arrays as JSON), the default when the key is absent or null,
// and empty text when there is no default. A value that is exactly one placeholder whose key
// holds a non-text value takes that value with its type. There is one pass, looking keys up
// in the tree as merged, so a replacement is never expanded again. A "${" without a closing
// "}" is left as it is.
//
// Size. YAML aliases and placeholders repeat what they refer to, so a few lines can stand for
// an enormous tree. What one load builds from YAML files (aliases expanded) and from
// replacements counts against 2^18 units, one per value and one per byte of text (keys
// included); past that the load fails with "parse config file <file>: larger than 262144
// values and text bytes once expanded", or "expand placeholders: ..." when the replacements
// tip it over.
//
// Thread safety: tree() never changes and may be read from any thread; Current(), Watch()
// and Close() may be called from any thread.

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "common/logger.h"
#include "platform/file_watch/file_watch.h"

namespace orvald::conf {

class Loader {
 public:
  // Reads `path` once and returns the loader holding the merged, resolved tree. Logs one info
  // record per file read: "config loaded: <name> format: <ext>".
  static absl::StatusOr<std::unique_ptr<Loader>> Load(std::string path, common::Logger log);

  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Calls Close().
  ~Loader();

  // The tree as loaded by Load(). Always a JSON object.
  const nlohmann::json& tree() const { return tree_; }

  // The tree as most recently read: the one of Load() until the watcher has re-read it.
  nlohmann::json Current() const;

  // Starts watching the files until Close(): the folder for a folder path; for a file path,
  // its folder, filtered to that file's name, so that editors which save by renaming a new
  // file over the old one are seen too. Any change to a watched file re-reads and re-merges
  // the whole path (Current() then returns the new tree) and logs "config changed: <name>";
  // a failing re-read is logged at error level and Current() keeps the previous tree. Fails
  // when the watch cannot be set up, when already watching, or after Close().
  absl::Status Watch();

  // Stops the watcher, waits for its thread and releases its resources. Idempotent.
  void Close();

 private:
  Loader(std::string path, common::Logger log, nlohmann::json tree);

  // Runs on the watch's thread: logs the change and re-reads the tree.
  void Changed(const platform::FileChanges& changes);

  const std::string path_;
  const common::Logger log_;
  const nlohmann::json tree_;

  mutable std::mutex mu_;
  nlohmann::json current_;  // guarded by mu_

  // Serialises Watch() and Close(); never taken by the watch's thread, so Close() may hold it
  // while it waits for that thread.
  std::mutex lifecycle_mu_;
  bool closed_ = false;                         // guarded by lifecycle_mu_
  std::unique_ptr<platform::FileWatch> watch_;  // guarded by lifecycle_mu_
};

}  // namespace orvald::conf

#endif  // ORVALD_INTERNAL_CONF_LOADER_H_
