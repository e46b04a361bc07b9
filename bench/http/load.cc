// Open-loop load on the daemon's CPU usage call, over its HTTP face and over gRPC, one after
// the other at the same fixed rate, reported side by side.
//
//   http_load [--http HOST:PORT] [--grpc HOST:PORT] [--rate N] [--seconds S]
//             [--connections C] [--path PATH]
//
// HTTP: GET PATH (default /v1/monitor/cpu-usage) on C keep-alive connections (cpp-httplib
// clients, one per connection). gRPC: Monitor.GetCPUUsage on C channels, each with its own
// connection. Request i is due at start + i / N whatever happened before it (open loop): a
// free connection takes the next request, waits until it is due and sends it. Latency is
// counted from when the request was due, so a server (or a connection) that falls behind
// shows its backlog in the figures instead of hiding it; "service" is counted from the send.
// A request that fails or answers anything but 200 / OK is an error and still counted.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grpcpp/grpcpp.h"
#include "httplib.h"
#include "orvald/v1/monitor.grpc.pb.h"

namespace {

namespace v1 = orvald::v1;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string http;  // HOST:PORT, empty: no HTTP run
  std::string grpc;  // HOST:PORT, empty: no gRPC run
  std::string path = "/v1/monitor/cpu-usage";
  int rate = 500;
  int seconds = 20;
  int connections = 4;
};

// The figures of one run.
struct Result {
  std::string name;
  int requests = 0;
  int errors = 0;
  int connections_opened = 0;
  double elapsed_s = 0;
  std::vector<double> latency_us;  // from when due, sorted
  std::vector<double> service_us;  // from the send, sorted
  std::vector<std::string> first_errors;
};

double At(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
}

// One connection: sends one request and says whether it succeeded (else sets *error).
using Caller = std::function<bool(std::string* error)>;

// Runs rate * seconds requests paced at `rate` a second over the callers, one thread each.
Result Run(const std::string& name, std::vector<Caller>& callers, const Options& o) {
  Result r;
  r.name = name;
  const int total = o.rate * o.seconds;
  r.requests = total;
  r.latency_us.reserve(total);
  r.service_us.reserve(total);
  std::mutex mu;
  std::atomic<int> next = 0;
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / o.rate);
  const Clock::time_point start = Clock::now() + std::chrono::milliseconds(200);
  std::vector<std::thread> threads;
  for (Caller& call : callers) {
    threads.emplace_back([&, call] {
      std::vector<double> latency, service;
      for (int i; (i = next++) < total;) {
        const Clock::time_point due = start + i * period;
        std::this_thread::sleep_until(due);
        const Clock::time_point sent = Clock::now();
        std::string error;
        const bool ok = call(&error);
        const Clock::time_point done = Clock::now();
        latency.push_back(std::chrono::duration<double, std::micro>(done - due).count());
        service.push_back(std::chrono::duration<double, std::micro>(done - sent).count());
        if (!ok) {
          std::lock_guard lock(mu);
          ++r.errors;
          if (r.first_errors.size() < 5) r.first_errors.push_back(error);
        }
      }
      std::lock_guard lock(mu);
      r.latency_us.insert(r.latency_us.end(), latency.begin(), latency.end());
      r.service_us.insert(r.service_us.end(), service.begin(), service.end());
    });
  }
  for (std::thread& t : threads) t.join();
  r.elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(r.latency_us.begin(), r.latency_us.end());
  std::sort(r.service_us.begin(), r.service_us.end());
  return r;
}

bool SplitHostPort(const std::string& addr, std::string* host, int* port) {
  const size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return false;
  *host = addr.substr(0, colon);
  *port = std::atoi(addr.c_str() + colon + 1);
  return *port > 0;
}

Result RunHttp(const Options& o) {
  std::string host;
  int port = 0;
  if (!SplitHostPort(o.http, &host, &port)) {
    std::fprintf(stderr, "--http: HOST:PORT expected, not %s\n", o.http.c_str());
    std::exit(2);
  }
  std::atomic<int> opened = 0;
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<Caller> callers;
  for (int c = 0; c < o.connections; ++c) {
    auto client = std::make_unique<httplib::Client>(host, port);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_read_timeout(5, 0);
    // Called for every socket the client opens: a server that closes kept-alive connections
    // shows here as more connections than asked for.
    client->set_socket_options([&opened](socket_t) { ++opened; });
    httplib::Client* cl = client.get();
    // The connection is opened before the clock starts.
    if (auto res = cl->Get(o.path); !res || res->status != 200) {
      std::fprintf(stderr, "HTTP GET %s on %s: %s\n", o.path.c_str(), o.http.c_str(),
                   res ? ("status " + std::to_string(res->status)).c_str()
                       : httplib::to_string(res.error()).c_str());
      std::exit(1);
    }
    callers.push_back([cl, &o](std::string* error) {
      auto res = cl->Get(o.path);
      if (!res) {
        *error = httplib::to_string(res.error());
        return false;
      }
      if (res->status != 200) {
        *error = "status " + std::to_string(res->status) + ": " + res->body.substr(0, 200);
        return false;
      }
      return true;
    });
    clients.push_back(std::move(client));
  }
  Result r = Run("HTTP GET " + o.path, callers, o);
  r.connections_opened = opened;  // the first ones included
  return r;
}

Result RunGrpc(const Options& o) {
  std::vector<std::unique_ptr<v1::Monitor::Stub>> stubs;
  std::vector<std::shared_ptr<grpc::Channel>> channels;
  std::vector<Caller> callers;
  for (int c = 0; c < o.connections; ++c) {
    // A subchannel pool of its own: channels to one address otherwise share one connection.
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    auto channel = grpc::CreateCustomChannel(o.grpc, grpc::InsecureChannelCredentials(), args);
    auto stub = v1::Monitor::NewStub(channel);
    v1::Monitor::Stub* s = stub.get();
    auto call = [s](std::string* error) {
      grpc::ClientContext ctx;
      ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
      v1::GetCPUUsageResponse response;
      grpc::Status status = s->GetCPUUsage(&ctx, {}, &response);
      if (!status.ok()) *error = std::to_string(status.error_code()) + ": " + status.error_message();
      return status.ok();
    };
    std::string error;
    if (!call(&error)) {
      std::fprintf(stderr, "gRPC GetCPUUsage on %s: %s\n", o.grpc.c_str(), error.c_str());
      std::exit(1);
    }
    callers.push_back(call);
    stubs.push_back(std::move(stub));
    channels.push_back(std::move(channel));
  }
  Result r = Run("gRPC Monitor.GetCPUUsage", callers, o);
  r.connections_opened = o.connections;  // a channel's connection is not counted again
  return r;
}

void Print(const Result& r) {
  std::printf("%-28s %8d %6d %5d %8.0f %8.0f %8.0f %8.0f %8.0f  | %7.0f %7.0f %7.0f\n",
              r.name.c_str(), r.requests, r.errors, r.connections_opened,
              r.requests / r.elapsed_s, At(r.latency_us, 0.5), At(r.latency_us, 0.9),
              At(r.latency_us, 0.99), r.latency_us.empty() ? 0 : r.latency_us.back(),
              At(r.service_us, 0.5), At(r.service_us, 0.9), At(r.service_us, 0.99));
}

int Usage(const char* argv0) {
  std::fprintf(stderr,
               "usage: %s [--http HOST:PORT] [--grpc HOST:PORT] [--rate N] [--seconds S]\n"
               "          [--connections C] [--path PATH]\n",
               argv0);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage(argv[0]);
    const std::string v = argv[++i];
    if (a == "--http") o.http = v;
    else if (a == "--grpc") o.grpc = v;
    else if (a == "--path") o.path = v;
    else if (a == "--rate") o.rate = std::atoi(v.c_str());
    else if (a == "--seconds") o.seconds = std::atoi(v.c_str());
    else if (a == "--connections") o.connections = std::atoi(v.c_str());
    else return Usage(argv[0]);
  }
  if ((o.http.empty() && o.grpc.empty()) || o.rate <= 0 || o.seconds <= 0 || o.connections <= 0) {
    return Usage(argv[0]);
  }
  std::printf("command: %s", argv[0]);
  if (!o.http.empty()) std::printf(" --http %s --path %s", o.http.c_str(), o.path.c_str());
  if (!o.grpc.empty()) std::printf(" --grpc %s", o.grpc.c_str());
  std::printf(" --rate %d --seconds %d --connections %d\n", o.rate, o.seconds, o.connections);
  std::fflush(stdout);

  std::vector<Result> results;
  if (!o.http.empty()) results.push_back(RunHttp(o));
  if (!o.grpc.empty()) results.push_back(RunGrpc(o));

  std::printf("latency in us from when each request was due; service: from its send\n");
  std::printf("%-28s %8s %6s %5s %8s %8s %8s %8s %8s  | %7s %7s %7s\n", "", "requests", "errors",
              "conns", "per s", "p50", "p90", "p99", "max", "svc p50", "svc p90", "svc p99");
  for (const Result& r : results) Print(r);
  if (results.size() == 2) {
    const Result& h = results[0];
    const Result& g = results[1];
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-28s %8s %6s %5s %8s %8.2f %8.2f %8.2f %8.2f  | %7.2f %7.2f %7.2f\n",
                "ratio HTTP/gRPC", "", "", "", "", ratio(At(h.latency_us, 0.5), At(g.latency_us, 0.5)),
                ratio(At(h.latency_us, 0.9), At(g.latency_us, 0.9)),
                ratio(At(h.latency_us, 0.99), At(g.latency_us, 0.99)),
                ratio(h.latency_us.back(), g.latency_us.back()),
                ratio(At(h.service_us, 0.5), At(g.service_us, 0.5)),
                ratio(At(h.service_us, 0.9), At(g.service_us, 0.9)),
                ratio(At(h.service_us, 0.99), At(g.service_us, 0.99)));
  }
  int errors = 0;
  for (const Result& r : results) {
    errors += r.errors;
    for (const std::string& e : r.first_errors) std::printf("  %s error: %s\n", r.name.c_str(), e.c_str());
  }
  return errors == 0 ? 0 : 1;
}
