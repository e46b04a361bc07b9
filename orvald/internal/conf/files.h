#ifndef ORVALD_INTERNAL_CONF_FILES_H_
#define ORVALD_INTERNAL_CONF_FILES_H_

// The configuration files a path stands for.

#include <string>
#include <vector>

#include "absl/status/statusor.h"

namespace orvald::conf {

struct File {
  std::string name;  // base name
  std::string path;  // as opened
};

// The files `path` stands for, in reading order. A folder stands for every entry directly
// inside it that is a regular file (symbolic links are followed for that test) and whose
// name does not begin with "."; sub-folders are not entered and the files come in name
// order. Any other path stands for itself. Errors read like the system's: "stat <path>: no
// such file or directory", "open <folder>: permission denied".
absl::StatusOr<std::vector<File>> ListFiles(const std::string& path);

// The format of a file named `name`: the text after its last ".", empty when there is none.
std::string Extension(const std::string& name);

}  // namespace orvald::conf

#endif  // ORVALD_INTERNAL_CONF_FILES_H_
