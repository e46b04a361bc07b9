/*
 * Offers the gRPC services as JSON over HTTP by calling their handler objects directly in the
 * process, with no gRPC connection between. A unary route counts the call, fills the request
 * message from nothing, the query or the body, runs the method and prints the response; the first
 * step that fails ends it with an error reply. Clean routes add what the disk says of the
 * requested paths. The scan status route instead keeps its response open and sends events until
 * the stream ends, the client leaves or the daemon stops.
 */
#include "orvald/internal/http/gateway.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "common/context.h"
#include "common/still_there.h"
#include "google/protobuf/stubs/common.h"
#include "google/protobuf/util/json_util.h"
#include "nlohmann/json.hpp"
#include "orvald/internal/server/http_error.h"
#include "orvald/internal/service/scan_pb.h"

namespace orvald::http {
namespace {

constexpr char kJson[] = "application/json";

// Where a route's request comes from.
enum class Input { kNone, kQuery, kBody };

// The HTTP status and the JSON body come from the same gRPC code, so the two cannot disagree.
void ReplyError(httplib::Response& res, const grpc::Status& status) {
  res.status = server::HttpStatusOf(status.error_code());
  res.set_content(server::ErrorBody(status.error_code(), status.error_message()), kJson);
}

// The name of the first string field of `message` (nested ones included) whose text is not
// UTF-8; empty when there is none.
std::string NotUtf8Field(const google::protobuf::Message& message) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // ListFields gives just the fields that are set, ordered by field number: "first" means lowest
  // number, and the recursion ends because unset messages are not entered.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    const int n = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
    for (int i = 0; i < n; ++i) {
      // Tests type() and not cpp_type(): bytes fields share the C++ string type, but JSON carries
      // them as base64, so they may hold anything.
      if (field->type() == FieldDescriptor::TYPE_STRING) {
        const std::string text = field->is_repeated()
                                     ? reflection->GetRepeatedString(message, field, i)
                                     : reflection->GetString(message, field);
        if (!google::protobuf::internal::IsStructurallyValidUTF8(text)) return field->name();
      } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        // Map fields are covered too: reflection shows a map as repeated entry messages with a key
        // and a value.
        const std::string inner = NotUtf8Field(
            field->is_repeated() ? reflection->GetRepeatedMessage(message, field, i)
                                 : reflection->GetMessage(message, field));
        // Builds the dotted path on the way back up: a bad `path` inside `item` is reported as
        // "item.path".
        if (!inner.empty()) return absl::StrCat(field->name(), ".", inner);
      }
    }
  }
  return "";
}

// The proto3 JSON of `message`. Protobuf's printer silently drops the bytes of a text that is
// not UTF-8, so a folder named in Latin-1 ("caf\xe9") would be shown, and sent back to be
// deleted, as another folder ("caf"): such an answer is refused instead (gRPC carries it).
grpc::Status ToJson(const google::protobuf::Message& message, std::string* out) {
  // Has to come before printing, since the printer would report success for the shortened text. On
  // this return *out is untouched.
  if (const std::string field = NotUtf8Field(message); !field.empty()) {
    return grpc::Status(grpc::StatusCode::UNKNOWN,
                        absl::StrCat("write answer: ", field,
                                     " holds a name that is not UTF-8, which JSON cannot carry"));
  }
  google::protobuf::util::JsonPrintOptions options;
  // Without this, proto3 JSON leaves out zeros, false and empty strings, and a client could not
  // tell a usage of 0 from a missing field.
  options.always_print_primitive_fields = true;
  const auto printed = google::protobuf::util::MessageToJsonString(message, out, options);
  if (!printed.ok()) {
    return grpc::Status(grpc::StatusCode::UNKNOWN,
                        absl::StrCat("write answer: ", printed.message().as_string()));
  }
  return grpc::Status::OK;
}

// Fills `message` from the source the route names. Both real sources are turned into JSON text
// first, so one parser applies the same field names and errors to them.
grpc::Status ReadRequest(const httplib::Request& req, Input input,
                         google::protobuf::Message* message) {
  std::string json;
  switch (input) {
    case Input::kNone:
      // The message keeps its default values; a query or body that was sent anyway is ignored.
      return grpc::Status::OK;
    case Input::kQuery: {
      nlohmann::json fields = nlohmann::json::object();
      // Values go in as JSON strings, which proto3 JSON also accepts for numbers: "?n=7" becomes
      // {"n":"7"} and can fill an integer field. A repeated key keeps its last value, "?n=1&n=2"
      // giving "2".
      for (const auto& [key, value] : req.params) fields[key] = value;
      // With the default handler dump() throws on text that is not UTF-8; `replace` puts U+FFFD in
      // its place.
      json = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
    }
    case Input::kBody:
      // Empty text is not valid JSON, so a POST without a body is read as a request with default
      // values.
      json = req.body.empty() ? "{}" : req.body;
      break;
  }
  // With the default options an unknown field is an error, so a misspelt query parameter is
  // answered with INVALID_ARGUMENT and not silently dropped.
  const auto parsed = google::protobuf::util::JsonStringToMessage(json, message);
  if (!parsed.ok()) {
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                        absl::StrCat("read request: ", parsed.message().as_string()));
  }
  return grpc::Status::OK;
}

// The paths a clean request asks to delete, and its JSON answer with what the disk says of
// them added.
template <typename Request>
using PathsOf = std::function<std::vector<std::string>(const Request&)>;

// Sorts each requested path into one of two lists by looking at the disk now, whatever the
// method's own answer says. For paths a and b with b still there, the answer gains "deleted":["a"]
// and "notDeleted":["b"]. A path asked for twice is listed twice.
std::string WithVerdict(const std::string& answer, const std::vector<std::string>& paths) {
  // With exceptions off, a parse failure gives a discarded value, which is no object, so the next
  // line starts from an empty one and the verdict is still sent.
  nlohmann::json out = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (!out.is_object()) out = nlohmann::json::object();
  nlohmann::json deleted = nlohmann::json::array();
  nlohmann::json left = nlohmann::json::array();
  for (const std::string& path : paths) {
    (common::StillThere(path) ? left : deleted).push_back(path);
  }
  out["deleted"] = std::move(deleted);
  out["notDeleted"] = std::move(left);
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A route over one unary method of a handler object.
template <typename Service, typename Request, typename Response>
httplib::Server::Handler Unary(Service* service,
                               grpc::Status (Service::*method)(grpc::ServerContext*,
                                                               const Request*, Response*),
                               Input input, std::atomic<uint64_t>* calls,
                               PathsOf<Request> paths_of = nullptr) {
  // The handler outlives this call, so it captures by value. `service` and `calls` are plain
  // pointers: what they point to must live as long as the server's routes.
  return [service, method, input, calls, paths_of](const httplib::Request& req,
                                                   httplib::Response& res) {
    // Counted before the request is read, so calls that end in an error count as well. Relaxed
    // order is enough for a counter that guards no other data.
    calls->fetch_add(1, std::memory_order_relaxed);
    Request request;
    if (grpc::Status read = ReadRequest(req, input, &request); !read.ok()) {
      return ReplyError(res, read);
    }
    Response response;
    // There is no gRPC call behind this, hence no ServerContext: a method routed here must not
    // depend on one.
    if (grpc::Status done = (service->*method)(nullptr, &request, &response); !done.ok()) {
      return ReplyError(res, done);
    }
    std::string json;
    if (grpc::Status written = ToJson(response, &json); !written.ok()) {
      return ReplyError(res, written);
    }
    // Runs after the method has returned, so the disk is seen as the method left it. A failed
    // method returned above and gets no verdict.
    if (paths_of) json = WithVerdict(json, paths_of(request));
    res.set_content(json, kJson);
  };
}

// Flattens the projects' paths into one list in request order; which project a path belongs to is
// not kept.
std::vector<std::string> DependencyPaths(const v1::CleanDependencyRequest& request) {
  std::vector<std::string> paths;
  for (const auto& project : request.projects()) {
    for (const std::string& path : project.reclaimable_item_paths()) paths.push_back(path);
  }
  return paths;
}

std::vector<std::string> XcodePaths(const v1::CleanXcodeRequest& request) {
  std::vector<std::string> paths;
  for (const v1::ReclaimableItem& item : request.items_to_clean()) paths.push_back(item.path());
  return paths;
}

std::vector<std::string> SdkPaths(const v1::CleanSDKRequest& request) {
  std::vector<std::string> paths;
  for (const v1::SDKVersionManagersReclaimableItem& item : request.items_to_clean()) {
    // Items reclaimed in another way name no path to look for, so they appear in neither list of
    // the verdict: two direct removals and one other item give two paths.
    if (item.reclaim_type() == v1::SDKVersionManagersReclaimableItem::RECLAIM_TYPE_REMOVE_DIRECTLY) {
      paths.push_back(item.reclaim_with_removing_directly().path_to_remove());
    }
  }
  return paths;
}

// The scan's status events as Server-Sent Events, each sent as soon as the scanner has it.
void StreamScanStatus(scanner::ParallelProjectScanner* scanner, std::stop_token stopping,
                      httplib::Response& res) {
  // The probe ties the scanner's context to the daemon's stop token, so an open status stream does
  // not outlast a requested stop unnoticed.
  const common::ContextPtr ctx = common::Context::WithCancelProbe(
      common::Context::Background(), [stopping] { return stopping.stop_requested(); });
  absl::StatusOr<std::unique_ptr<scanner::StatusStream>> events =
      scanner->ScanStatusEventChannel(ctx);
  // Checked before the chunked response is set up, while an ordinary error status can still be
  // sent.
  if (!events.ok()) {
    return ReplyError(res, grpc::Status(grpc::StatusCode::UNKNOWN,
                                       std::string(events.status().message())));
  }
  // The provider below is stored in a std::function, which must be copyable, so a unique_ptr
  // cannot be captured. The shared pointer also keeps the stream alive after this function
  // returns.
  std::shared_ptr<scanner::StatusStream> stream = *std::move(events);
  res.set_chunked_content_provider(
      "text/event-stream", [stream](size_t, httplib::DataSink& sink) {
        // The server calls the provider again and again; a call takes one event and writes one
        // frame.
        std::optional<scanner::ScanStatusEvent> event = stream->Receive();
        if (!event) {
          // No event means the stream has ended. Returning true alone would only ask for another
          // call; done() is what completes the chunked body.
          sink.done();
          return true;
        }
        // The current file's name may not be UTF-8: the event then goes without it.
        v1::ScanStatusStreamEvent pb = service::ToPbStatusEvent(*event);
        std::string json;
        // The check in ToJson fails before anything is written to `json`, so the second attempt
        // starts from an empty string.
        if (!ToJson(pb, &json).ok()) {
          pb.clear_current_file();
          (void)ToJson(pb, &json);
        }
        // A Server-Sent Event ends at a blank line. The printer adds no line breaks by default and
        // escapes those inside strings, so the JSON fits on one "data:" line.
        const std::string frame = absl::StrCat("data: ", json, "\n\n");
        // A client that went away ends the stream (and with it the producer) here.
        return sink.write(frame.data(), frame.size());
      });
}

}  // namespace

// Registers the routes; the handlers keep the pointers from `s`, not `s` itself, and the stream
// route its own copy of the stop token.
void AddApiRoutes(httplib::Server& server, const Services& s, std::stop_token stopping) {
  std::atomic<uint64_t>* const n = s.calls_served;
  using M = v1::Monitor::Service;
  const std::pair<const char*, httplib::Server::Handler> monitor[] = {
      {"daily-network-traffic", Unary(s.monitor, &M::GetDailyNetworkTraffic, Input::kNone, n)},
      {"network-speed", Unary(s.monitor, &M::GetNetworkSpeed, Input::kNone, n)},
      {"poll-network-download-metrics",
       Unary(s.monitor, &M::PollNetworkDownloadMetrics, Input::kNone, n)},
      {"local-ip", Unary(s.monitor, &M::GetLocalIP, Input::kNone, n)},
      {"public-ip", Unary(s.monitor, &M::GetPublicIP, Input::kNone, n)},
      {"proxy-ip", Unary(s.monitor, &M::GetProxyIP, Input::kNone, n)},
      {"cpu-usage", Unary(s.monitor, &M::GetCPUUsage, Input::kNone, n)},
      {"memory-usage", Unary(s.monitor, &M::GetMemoryUsage, Input::kNone, n)},
      {"cpu-temperature", Unary(s.monitor, &M::GetCPUTemperature, Input::kNone, n)},
      {"battery-health", Unary(s.monitor, &M::GetBatteryHealth, Input::kNone, n)},
      {"battery-level", Unary(s.monitor, &M::GetBatteryLevel, Input::kNone, n)},
  };
  // The table is local to this call; the server stores its own copy of each handler.
  for (const auto& [name, handler] : monitor) {
    server.Get(absl::StrCat("/v1/monitor/", name), handler);
  }

  using S = v1::Scan::Service;
  server.Post("/v1/scan/start", Unary(s.scan, &S::StartScan, Input::kBody, n));
  server.Post("/v1/scan/cancel", Unary(s.scan, &S::CancelScan, Input::kBody, n));
  // Written out because Unary sends a single answer. It counts the call itself, once per stream
  // and not once per event.
  server.Get("/v1/scan/status", [scanner = s.scanner, stopping, n](const httplib::Request&,
                                                                    httplib::Response& res) {
               n->fetch_add(1, std::memory_order_relaxed);
               StreamScanStatus(scanner, stopping, res);
             });
  server.Get("/v1/scan/report", Unary(s.scan, &S::FetchScanReport, Input::kNone, n));
  server.Get("/v1/scan/xcode", Unary(s.scan, &S::ScanXcode, Input::kNone, n));
  server.Get("/v1/scan/sdk",
             Unary(s.scan, &S::ScanSDKVersionManagersReclaimableItems, Input::kNone, n));

  using C = v1::Clean::Service;
  // The template arguments are spelled out because a plain function such as DependencyPaths cannot
  // be deduced as a std::function; the response type still follows from the method.
  server.Post("/v1/clean/dependency", Unary<C, v1::CleanDependencyRequest>(
                                          s.clean, &C::CleanDependency, Input::kBody, n,
                                          DependencyPaths));
  server.Post("/v1/clean/xcode", Unary<C, v1::CleanXcodeRequest>(s.clean, &C::CleanXcode,
                                                                  Input::kBody, n, XcodePaths));
  server.Post("/v1/clean/sdk",
              Unary<C, v1::CleanSDKRequest>(s.clean, &C::CleanSDK, Input::kBody, n, SdkPaths));

  server.Get("/v1/insights/contributions",
             Unary(s.contributions, &v1::ContributionService::Service::GetContributions,
                   Input::kNone, n));
  using P = v1::ProjectStatusService::Service;
  server.Get("/v1/insights/project-status",
             Unary(s.project_status, &P::GetProjectStatus, Input::kNone, n));
  server.Get("/v1/insights/storage",
             Unary(s.project_status, &P::GetProjectStorageUsage, Input::kNone, n));
  // A GET carries its arguments in the URL, so the methods that take some read them with kQuery.
  server.Get("/v1/insights/code-statistics",
             Unary(s.project_status, &P::GetCodeStatistics, Input::kQuery, n));
  server.Get("/v1/insights/project-detail",
             Unary(s.project_detail, &v1::ProjectDetailService::Service::GetProjectDetail,
                   Input::kQuery, n));
}

}  // namespace orvald::http
