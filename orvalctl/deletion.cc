/*
 * Checks which chosen items are really gone and tells the user. Judge splits the items into a
 * Verdict, and ReportVerdict prints that as text or JSON and derives the exit status from whether
 * anything was left. Judge has to run after the deletion, because it looks at the state of things
 * at that moment.
 */
#include "orvalctl/deletion.h"

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "common/still_there.h"
#include "fmt/core.h"
#include "orvalctl/format/text.h"

namespace orvalctl {
namespace {

std::string Counted(size_t n, absl::string_view noun) {
  return absl::StrCat(n, " ", noun, n == 1 ? "" : "s");
}

nlohmann::json ListJson(const std::vector<Chosen>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const Chosen& c : items) {
    out.push_back({{"label", c.label}, {"id", c.id}, {"path", c.path}, {"bytes", c.bytes}});
  }
  return out;
}

}  // namespace

Verdict Judge(const std::vector<Chosen>& chosen,
              const std::function<bool(const Chosen&)>& remains) {
  // An item lands in exactly one list, in its original order, and its bytes go to the matching
  // sum, so both lists together are again `chosen`.
  Verdict v;
  for (const Chosen& c : chosen) {
    // An empty std::function tests false, which selects the path check. That check sees nothing
    // but the path, so items without one need a `remains` to be told apart.
    if (remains ? remains(c) : common::StillThere(c.path)) {
      v.left.push_back(c);
      v.not_reclaimed += c.bytes;
    } else {
      v.deleted.push_back(c);
      v.reclaimed += c.bytes;
    }
  }
  return v;
}

int ReportVerdict(const Session& session, const Verdict& verdict, absl::string_view noun,
                  nlohmann::json answer) {
  const size_t all = verdict.deleted.size() + verdict.left.size();
  std::vector<std::string> left_labels;
  for (const Chosen& c : verdict.left) left_labels.push_back(c.label);
  // The noun follows the total, not the number left: "1 of 3 projects could not be deleted: a",
  // but "1 of 1 project".
  const std::string failure =
      verdict.left.empty()
          ? ""
          : absl::StrCat(verdict.left.size(), " of ", Counted(all, noun),
                         " could not be deleted: ", absl::StrJoin(left_labels, ", "));
  if (session.json) {
    // Indexing a JSON array or number by key throws, so an answer that is no object is replaced by
    // an empty one.
    if (!answer.is_object()) answer = nlohmann::json::object();
    answer["deleted"] = ListJson(verdict.deleted);
    answer["not_deleted"] = ListJson(verdict.left);
    answer["reclaimed_bytes"] = verdict.reclaimed;
    if (!verdict.left.empty()) {
      // update() overwrites keys that `answer` already has.
      answer.update(ErrorJson(absl::AbortedError(failure)));
    }
    fmt::print("{}\n", answer.dump(2));
  } else {
    std::string out;
    for (const Chosen& c : verdict.deleted) absl::StrAppend(&out, "deleted      ", c.label, "\n");
    for (const Chosen& c : verdict.left) absl::StrAppend(&out, "NOT DELETED  ", c.label, "\n");
    absl::StrAppend(&out, "Reclaimed ", format::Bytes(verdict.reclaimed), ".");
    if (!verdict.left.empty()) {
      absl::StrAppend(&out, " Not deleted: ", Counted(verdict.left.size(), noun), " (",
                      format::Bytes(verdict.not_reclaimed), "), still on disk.");
    }
    fmt::print("{}\n", out);
  }
  if (verdict.left.empty()) return kExitOk;
  // stdout may be buffered and stderr is not; without the flush the error could appear above the
  // report. The error line is printed with --json too, where it stays out of the document.
  std::fflush(stdout);
  fmt::print(stderr, "orvalctl: {}\n", failure);
  return kExitFailed;
}

}  // namespace orvalctl
