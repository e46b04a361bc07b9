#ifndef ORVALD_INTERNAL_SCANNER_LIST_FOLDER_H_
#define ORVALD_INTERNAL_SCANNER_LIST_FOLDER_H_

// Listing one folder, for the walk and the analyzer.

#include <string>
#include <vector>

namespace orvald::scanner::internal {

struct FolderEntry {
  std::string name;
  unsigned char type;  // the directory entry's d_type (DT_UNKNOWN when the file system says none)
};

// Appends the entries of `dir`, without "." and "..", in the order the system gives them.
// False when the folder cannot be opened or read through (links to folders are followed).
bool ListFolder(const std::string& dir, std::vector<FolderEntry>* entries);

}  // namespace orvald::scanner::internal

#endif  // ORVALD_INTERNAL_SCANNER_LIST_FOLDER_H_
