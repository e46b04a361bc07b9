#ifndef ORVALCTL_PICK_H_
#define ORVALCTL_PICK_H_

// Which listed items the user singled out. An item can be named by its ID (a simulator's
// identifier, an SDK version as "manager:version"), by its path, or by a name that no other
// item has; a name that several items share picks none of them, since deleting the wrong one
// cannot be undone.

#include <string>
#include <vector>

#include "absl/status/statusor.h"

namespace orvalctl {

struct Pickable {
  std::string id;    // unique among the items; what the listing shows to tell them apart
  std::string path;  // absolute; "" when the item has none
  std::string name;  // what people call it; several items may share it
};

// The indexes into `items` of the items `texts` name, each once, in the order first named.
// A text is tried as an ID, then (when it has a "/" or starts with "~" or ".") as a path,
// made absolute against the working folder and with "~" as the home folder, then as a name.
// Errors (nothing is picked):
//   INVALID_ARGUMENT  a name that fits several items: "\"NAME\" fits 2 items; name one by its
//                     ID or path:" and a line per candidate ("  ID  NAME")
//   NOT_FOUND         a text that fits none: "no WHAT with the ID, path or name \"TEXT\""
absl::StatusOr<std::vector<int>> Pick(const std::vector<Pickable>& items,
                                      const std::vector<std::string>& texts,
                                      const std::string& what);

// The row numbers (1-based) of a selection such as "1,3-5" or "2 4", for a listing of `rows`
// rows, each once and in increasing order. INVALID_ARGUMENT for anything else: an empty
// selection, a number outside 1..rows, a range that runs backwards, a stray character.
absl::StatusOr<std::vector<int>> ParseSelection(const std::string& text, int rows);

}  // namespace orvalctl

#endif  // ORVALCTL_PICK_H_
