#ifndef ORVALD_INTERNAL_HTTP_DASHBOARD_H_
#define ORVALD_INTERNAL_HTTP_DASHBOARD_H_

// The dashboard's files, built into the daemon (nothing is read from the disk and nothing is
// fetched from elsewhere):
//
//   GET /               index.html
//   GET /assets/<name>  every other file of dashboard/, and uPlot's script and style sheet
//
// Any other name under /assets is NOT_FOUND.

#include <optional>
#include <string_view>

#include "absl/strings/string_view.h"
#include "httplib.h"

namespace orvald::http {

struct Asset {
  std::string_view bytes;
  const char* content_type;
};

// The embedded file `name` ("index.html", "uPlot.iife.min.js"), if there is one.
std::optional<Asset> FindAsset(absl::string_view name);

void AddDashboardRoutes(httplib::Server& server);

}  // namespace orvald::http

#endif  // ORVALD_INTERNAL_HTTP_DASHBOARD_H_
