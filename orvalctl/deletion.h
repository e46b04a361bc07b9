#ifndef ORVALCTL_DELETION_H_
#define ORVALCTL_DELETION_H_

// What became of the items the user chose to delete, as the disk tells it. The daemon's answer
// is not enough: it counts a tree's bytes before deleting it and answers the same whether the
// deletion went through or not, so every command that deletes looks for itself afterwards and
// reports what is still there as not deleted.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlohmann/json.hpp"
#include "orvalctl/session.h"

namespace orvalctl {

struct Chosen {
  std::string label;  // how the listing named it: a path, or a name and an ID
  std::string id;     // what tells it apart ("" for a folder of a project)
  std::string path;   // absolute; "" for an item that is no folder of its own
  uint64_t bytes = 0;  // its size when it was listed; once left by a clean, what is left
};

struct Verdict {
  std::vector<Chosen> deleted;
  std::vector<Chosen> left;  // still there
  uint64_t reclaimed = 0;     // the sizes of the deleted ones
  uint64_t not_reclaimed = 0;  // the sizes of those left
};

// Sorts `chosen` into deleted and left, asking `remains` of each (common::StillThere of its
// path when not given).
Verdict Judge(const std::vector<Chosen>& chosen,
              const std::function<bool(const Chosen&)>& remains = nullptr);

// Reports the verdict and returns the exit status: kExitOk when everything went, else
// kExitFailed. As text: a line per item ("deleted      LABEL" or "NOT DELETED  LABEL"), then
// "Reclaimed SIZE." and, when some stayed, how many `noun`s (singular; an "s" is added) and
// how much were not deleted, and on standard error the line that names them. With --json:
// `answer` (the daemon's, as JSON) with "deleted" and "not_deleted" (each a list of
// {"label", "id", "path", "bytes"}) and "reclaimed_bytes" added, and an "error" in ErrorJson form
// when some stayed; one document either way.
int ReportVerdict(const Session& session, const Verdict& verdict, absl::string_view noun,
                  nlohmann::json answer);

}  // namespace orvalctl

#endif  // ORVALCTL_DELETION_H_
