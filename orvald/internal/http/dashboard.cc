/*
 * Answers the dashboard's requests from a table of files compiled into the program. Both routes
 * end in Serve, which looks the name up through FindAsset and replies with the bytes and a type
 * taken from the suffix, or with a JSON 404.
 */
#include "orvald/internal/http/dashboard.h"

#include <string>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "orvald/internal/server/http_error.h"

namespace orvald::http {

// Written at build time by cmake/embed_files.cmake.
extern const std::pair<std::string_view, std::string_view> kEmbeddedFiles[];
// The array above is declared without a bound, so its length has to come from here.
extern const int kEmbeddedFileCount;

namespace {

const char* ContentType(absl::string_view name) {
  const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".svg", "image/svg+xml"},
      {".png", "image/png"},                 {".ico", "image/x-icon"},
  };
  // The comparison is case-sensitive: "a.css" gets the style sheet type, "a.CSS" the fallback
  // below.
  for (const auto& [suffix, type] : types) {
    if (absl::EndsWith(name, suffix)) return type;
  }
  return "application/octet-stream";
}

void Serve(absl::string_view name, httplib::Response& res) {
  const std::optional<Asset> asset = FindAsset(name);
  if (!asset) {
    res.status = 404;
    res.set_content(server::ErrorBody(grpc::StatusCode::NOT_FOUND,
                                      absl::StrCat("no asset ", name)),
                    "application/json");
    return;
  }
  res.set_content(std::string(asset->bytes), asset->content_type);
}

}  // namespace

std::optional<Asset> FindAsset(absl::string_view name) {
  for (int i = 0; i < kEmbeddedFileCount; ++i) {
    if (absl::string_view(kEmbeddedFiles[i].first.data(), kEmbeddedFiles[i].first.size()) ==
        name) {
      // The bytes are a view into the built-in table, not a copy, so an Asset may be kept.
      return Asset{kEmbeddedFiles[i].second, ContentType(name)};
    }
  }
  return std::nullopt;
}

void AddDashboardRoutes(httplib::Server& server) {
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    Serve("index.html", res);
  });
  // The pattern takes one path segment, so "/assets/a/b" does not match this route.
  server.Get("/assets/([^/]+)", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req.matches[1].str(), res);
  });
}

}  // namespace orvald::http
