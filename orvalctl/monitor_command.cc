// orvalctl monitor: CPU, memory, temperature, network, addresses and battery, once or as a
// live view. Every call runs beside the others (side_by_side.h); the live view asks in the
// background and draws from the newest answers, so that neither a slow nor a stopped daemon
// keeps it from redrawing or from quitting.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/time/clock.h"
#include "fmt/core.h"
#include "orvald/v1/monitor.grpc.pb.h"
#include "orvalctl/commands.h"
#include "orvalctl/connection.h"
#include "orvalctl/format/chart.h"
#include "orvalctl/format/text.h"
#include "orvalctl/interrupts.h"
#include "orvalctl/side_by_side.h"

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Bytes;

constexpr absl::Duration kCallTimeout = absl::Seconds(10);
constexpr absl::Duration kRefresh = absl::Seconds(1);
// How soon the live view draws again while some answer has not come yet.
constexpr absl::Duration kFirstAnswersRefresh = absl::Milliseconds(100);
// The download speeds the live view remembers for its sparkline.
constexpr size_t kSpeedHistory = 240;
// The columns of the labels; values start after them.
constexpr int kLabelWidth = 13;

// One call's answer or its failure; neither while it has not come.
template <typename Response>
struct Answer {
  std::optional<Response> response;
  absl::Status error;
  absl::Time at = absl::InfinitePast();  // when it came
};

// What changes from one second to the next.
struct Readings {
  Answer<v1::GetCPUUsageResponse> cpu;
  Answer<v1::GetMemoryUsageResponse> memory;
  Answer<v1::GetCPUTemperatureResponse> temperature;
  Answer<v1::GetNetworkSpeedResponse> speed;
  Answer<v1::GetDailyNetworkTrafficResponse> traffic;
  Answer<v1::GetBatteryLevelResponse> battery;
};

// What is asked once: the addresses and the battery's health (which runs programs on the
// daemon's side at every call).
struct Facts {
  Answer<v1::GetLocalIPResponse> local_ip;
  Answer<v1::GetPublicIPResponse> public_ip;
  Answer<v1::GetBatteryHealthResponse> battery_health;
};

// A call labelled `label` that stores its answer in `into` under `mu` as soon as it comes.
template <typename Response, typename Method>
SideBySide::Call Ask(const char* label, Answer<Response>& into, std::mutex& mu, Method method) {
  return {label, [&into, &mu, method](grpc::ClientContext* ctx) {
            Response response;
            const grpc::Status s = method(ctx, &response);
            std::lock_guard<std::mutex> lock(mu);
            into.response.reset();
            if (s.ok()) into.response = std::move(response);
            into.error = FromGrpc(s);
            into.at = absl::Now();
            return s;
          }};
}

// The calls that fill `r`; `stub` and `r` must outlive them.
std::vector<SideBySide::Call> ReadingCalls(v1::Monitor::Stub& stub, Readings& r,
                                           std::mutex& mu) {
  return {
      Ask("CPU", r.cpu, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetCPUUsage(ctx, {}, out); }),
      Ask("memory", r.memory, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetMemoryUsage(ctx, {}, out); }),
      Ask("temperature", r.temperature, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetCPUTemperature(ctx, {}, out); }),
      Ask("network speed", r.speed, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetNetworkSpeed(ctx, {}, out); }),
      Ask("traffic", r.traffic, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetDailyNetworkTraffic(ctx, {}, out); }),
      Ask("battery", r.battery, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetBatteryLevel(ctx, {}, out); }),
  };
}

// The calls that fill `f`; `stub` and `f` must outlive them.
std::vector<SideBySide::Call> FactCalls(v1::Monitor::Stub& stub, Facts& f, std::mutex& mu) {
  return {
      Ask("local addresses", f.local_ip, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetLocalIP(ctx, {}, out); }),
      Ask("public address", f.public_ip, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetPublicIP(ctx, {}, out); }),
      Ask("battery health", f.battery_health, mu,
          [&stub](auto* ctx, auto* out) { return stub.GetBatteryHealth(ctx, {}, out); }),
  };
}

template <typename Response>
bool Awaited(const Answer<Response>& a) {
  return !a.response && a.error.ok();
}

bool AnyAwaited(const Readings& r, const Facts& f) {
  return Awaited(r.cpu) || Awaited(r.memory) || Awaited(r.temperature) || Awaited(r.speed) ||
         Awaited(r.traffic) || Awaited(r.battery) || Awaited(f.local_ip) ||
         Awaited(f.public_ip) || Awaited(f.battery_health);
}

// The daemon's reason alone: the label says which reading it is.
std::string Unavailable(const absl::Status& error) {
  return absl::StrCat("unavailable: ", error.message());
}

// What stands for an answer that has not come yet.
constexpr char kAwaited[] = "…";

std::string Speed(double bytes_per_second) {
  return absl::StrCat(Bytes(bytes_per_second < 0 ? 0 : static_cast<uint64_t>(bytes_per_second)),
                      "/s");
}

// "Label        value", the value wrapped to `width` and each further line of it starting
// under the first: nothing is cut, the daemon's messages least of all.
void AddRow(std::vector<std::string>& lines, const std::string& label, const std::string& value,
            bool color, int width) {
  const std::vector<std::string> wrapped = format::Wrap(value, width - kLabelWidth);
  for (size_t i = 0; i < wrapped.size(); ++i) {
    const std::string left = i == 0 ? Paint(color, Color::kBold, format::Pad(label, kLabelWidth))
                                    : std::string(kLabelWidth, ' ');
    lines.push_back(absl::StrCat(left, wrapped[i]));
  }
}

// The lines of the view, each "Label        value", fitted to `width`.
std::vector<std::string> Lines(const Readings& r, const Facts& f, bool color, int width) {
  std::vector<std::pair<std::string, std::string>> rows;
  auto row = [&](const char* label, const auto& answer, auto text) {
    rows.emplace_back(label, answer.response  ? text(*answer.response)
                             : Awaited(answer) ? kAwaited
                                               : Unavailable(answer.error));
  };
  row("CPU", r.cpu, [](const auto& a) { return absl::StrFormat("%.1f %%", a.usage()); });
  row("Memory", r.memory, [](const auto& a) {
    return absl::StrFormat("%.1f %% used, %s free", a.usage(), Bytes(a.free_in_bytes()));
  });
  row("Temperature", r.temperature,
      [](const auto& a) { return absl::StrFormat("%.1f °C", a.temperature_in_celsius()); });
  row("Network", r.speed, [](const auto& a) {
    return absl::StrCat("down ", Speed(a.download_speed_in_bytes_per_second()), ", up ",
                        Speed(a.upload_speed_in_bytes_per_second()));
  });
  row("Today", r.traffic, [](const auto& a) {
    return absl::StrCat("down ", Bytes(a.download_in_bytes()), ", up ", Bytes(a.upload_in_bytes()));
  });
  row("Battery", r.battery, [&](const auto& a) -> std::string {
    if (!a.battery_detected()) return "no battery";
    std::string text = absl::StrFormat("%.0f %%", a.level_in_percent());
    if (f.battery_health.response && f.battery_health.response->battery_detected()) {
      const auto& h = *f.battery_health.response;
      absl::StrAppend(&text, ", health ", h.health_in_percent(), " %, ",
                      format::Count(static_cast<int64_t>(h.cycle_count())), " cycles");
    }
    return text;
  });
  if (f.local_ip.response) {
    bool any = false;
    for (const auto& nic : f.local_ip.response->ips()) {
      std::vector<std::string> addrs(nic.ipv4().begin(), nic.ipv4().end());
      addrs.insert(addrs.end(), nic.ipv6().begin(), nic.ipv6().end());
      if (addrs.empty()) continue;
      rows.emplace_back(any ? "" : "Local IP",
                        absl::StrCat(nic.nic(), "  ", absl::StrJoin(addrs, ", ")));
      any = true;
    }
    if (!any) rows.emplace_back("Local IP", "none");
  } else {
    rows.emplace_back("Local IP", Awaited(f.local_ip) ? kAwaited : Unavailable(f.local_ip.error));
  }
  if (f.public_ip.response) {
    const auto& p = *f.public_ip.response;
    std::vector<std::string> addrs;
    for (const std::string& a : {p.ipv4(), p.ipv6()}) {
      if (!a.empty()) addrs.push_back(a);
    }
    std::string text = addrs.empty() ? "unknown" : absl::StrJoin(addrs, ", ");
    if (!p.location().empty()) absl::StrAppend(&text, " (", p.location(), ")");
    rows.emplace_back("Public IP", text);
  } else if (Awaited(f.public_ip)) {
    rows.emplace_back("Public IP", kAwaited);
  } else if (absl::StrContains(f.public_ip.error.message(), "is not set")) {
    rows.emplace_back("Public IP", "not configured");
  } else {
    rows.emplace_back("Public IP", Unavailable(f.public_ip.error));
  }

  std::vector<std::string> lines;
  for (const auto& [label, value] : rows) AddRow(lines, label, value, color, width);
  return lines;
}

// The calls whose failure fails `monitor`, by method, with their errors: what the daemon
// measures all the time, and the addresses. The temperature, the battery and the public
// address depend on the machine and the configuration, and today's traffic needs a network
// interface to count; those show as unavailable instead.
std::vector<std::pair<std::string, absl::Status>> Failures(const Readings& r, const Facts& f) {
  std::vector<std::pair<std::string, absl::Status>> failed;
  for (const auto& [method, error] : {std::pair{"GetCPUUsage", &r.cpu.error},
                                      std::pair{"GetMemoryUsage", &r.memory.error},
                                      std::pair{"GetNetworkSpeed", &r.speed.error},
                                      std::pair{"GetLocalIP", &f.local_ip.error}}) {
    if (!error->ok()) failed.emplace_back(method, *error);
  }
  return failed;
}

template <typename Response>
void AddJson(nlohmann::json& out, const char* method, const Answer<Response>& a) {
  if (a.response) {
    out[method] = ToJsonValue(*a.response);
  } else {
    out[method] = ErrorJson(a.error);
  }
}

int Once(Session& session, v1::Monitor::Stub& stub) {
  Interrupts interrupts;
  const bool progress = session.term.stderr_tty && !session.json;
  const absl::Time start = absl::Now();
  std::mutex mu;  // the calls store their answers under it; read here once they have ended
  Readings r;
  Facts f;
  std::vector<SideBySide::Call> calls = ReadingCalls(stub, r, mu);
  for (SideBySide::Call& call : FactCalls(stub, f, mu)) calls.push_back(std::move(call));
  {
    SideBySide all(std::move(calls), kCallTimeout);
    if (absl::Status s = AwaitCalls(all, interrupts, progress, start); !s.ok()) {
      Fail(s);
      return kExitInterrupted;
    }
  }
  const std::vector<std::pair<std::string, absl::Status>> failed = Failures(r, f);
  if (session.json) {
    nlohmann::json out = nlohmann::json::object();
    AddJson(out, "GetCPUUsage", r.cpu);
    AddJson(out, "GetMemoryUsage", r.memory);
    AddJson(out, "GetCPUTemperature", r.temperature);
    AddJson(out, "GetNetworkSpeed", r.speed);
    AddJson(out, "GetDailyNetworkTraffic", r.traffic);
    AddJson(out, "GetBatteryLevel", r.battery);
    AddJson(out, "GetBatteryHealth", f.battery_health);
    AddJson(out, "GetLocalIP", f.local_ip);
    AddJson(out, "GetPublicIP", f.public_ip);
    if (!failed.empty()) out.update(ErrorJson(CallsFailed(failed)));
    fmt::print("{}\n", out.dump(2));
  } else {
    for (const std::string& line : Lines(r, f, session.term.color, session.term.width)) {
      fmt::print("{}\n", line);
    }
  }
  return failed.empty() ? kExitOk : kExitFailed;
}

// Asks in the background: the facts once, the readings every second, every call of a round
// beside the others with its own deadline. A round starts a second after the one before, or
// as soon as that one has ended when it took longer. What has come is read with Newest.
class Gatherer {
 public:
  explicit Gatherer(v1::Monitor::Stub& stub)
      : stub_(stub),
        facts_calls_(FactCalls(stub, facts_, mu_), kCallTimeout),
        thread_([this] { Loop(); }) {}
  ~Gatherer() { Stop(); }
  Gatherer(const Gatherer&) = delete;
  Gatherer& operator=(const Gatherer&) = delete;

  // Copies of the newest answers.
  std::pair<Readings, Facts> Newest() const {
    std::lock_guard<std::mutex> lock(mu_);
    return {readings_, facts_};
  }

  // Cancels the calls in flight and joins every thread; at once, whatever the daemon does.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      if (round_ != nullptr) round_->Cancel();
    }
    wake_.notify_all();
    facts_calls_.Cancel();
    if (thread_.joinable()) thread_.join();
    facts_calls_.Join();
  }

 private:
  void Loop() {
    absl::Time next = absl::Now();
    for (;;) {
      SideBySide round(ReadingCalls(stub_, readings_, mu_), kCallTimeout);
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) return;  // `round` is cancelled as it goes
        round_ = &round;
      }
      round.Join();
      std::unique_lock<std::mutex> lock(mu_);
      round_ = nullptr;
      next = std::max(next + kRefresh, absl::Now());
      if (wake_.wait_until(lock, absl::ToChronoTime(next), [this] { return stopping_; })) return;
    }
  }

  v1::Monitor::Stub& stub_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;         // guarded by mu_
  SideBySide* round_ = nullptr;   // guarded by mu_: the readings being asked for, if any
  Readings readings_;             // guarded by mu_
  Facts facts_;                   // guarded by mu_
  SideBySide facts_calls_;
  std::thread thread_;
};

// The download speeds seen, one per answer, oldest first.
using SpeedHistory = std::deque<std::pair<absl::Time, double>>;

// The view: a title, the lines, then the download sparkline of the newest samples that fit
// and the peak among them.
std::string Frame(const std::string& addr, const Terminal& term, const Readings& r,
                  const Facts& f, const SpeedHistory& speeds) {
  std::string frame = absl::StrCat(
      Paint(term.color, Color::kBold, "orvald monitor"), "  ", addr,
      "  (q or Ctrl-C to quit)\n\n", absl::StrJoin(Lines(r, f, term.color, term.width), "\n"),
      "\n\n");
  const std::string label = Paint(term.color, Color::kBold, format::Pad("Download", kLabelWidth));
  if (speeds.empty()) {
    std::vector<std::string> lines;
    AddRow(lines, "Download", Awaited(r.speed) ? kAwaited : Unavailable(r.speed.error),
           term.color, term.width);
    absl::StrAppend(&frame, absl::StrJoin(lines, "\n"));
    return frame;
  }
  const int graph_width = std::max(1, term.width - kLabelWidth);
  const size_t first = speeds.size() - std::min(speeds.size(), static_cast<size_t>(graph_width));
  std::vector<double> shown;
  double top = 0;
  for (size_t i = first; i < speeds.size(); ++i) {
    shown.push_back(speeds[i].second);
    top = std::max(top, speeds[i].second);
  }
  absl::StrAppend(&frame, label,
                  Paint(term.color, Color::kCyan, format::Sparkline(shown, graph_width)), "\n",
                  format::Pad("", kLabelWidth), "peak ", Speed(top), " over the last ",
                  format::Elapsed(speeds.back().first - speeds[first].first));
  return frame;
}

// Waits up to `timeout` for a key or a signal; true when it is time to quit (q, Q, end of
// input, or a signal). Acts on either as soon as it comes.
bool WaitForQuit(const Interrupts& interrupts, absl::Duration timeout) {
  const absl::Time until = absl::Now() + timeout;
  for (;;) {
    const absl::Duration left = until - absl::Now();
    if (left <= absl::ZeroDuration()) return false;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interrupts.fd(), POLLIN, 0}};
    const int n = poll(fds, 2, static_cast<int>(absl::ToInt64Milliseconds(left)) + 1);
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) return true;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char keys[64];
      const ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
      if (got <= 0) return true;
      for (ssize_t i = 0; i < got; ++i) {
        if (keys[i] == 'q' || keys[i] == 'Q') return true;
      }
    }
  }
}

int Watch(Session& session, v1::Monitor::Stub& stub) {
  Interrupts interrupts;
  FullScreen screen;
  Gatherer gatherer(stub);
  SpeedHistory speeds;
  for (;;) {
    const auto [r, f] = gatherer.Newest();
    if (r.speed.response && (speeds.empty() || r.speed.at > speeds.back().first)) {
      const uint64_t down = r.speed.response->download_speed_in_bytes_per_second();
      speeds.emplace_back(r.speed.at, static_cast<double>(down));
      if (speeds.size() > kSpeedHistory) speeds.pop_front();
    }
    screen.Draw(Frame(session.addr, DetectTerminal(), r, f, speeds));
    if (WaitForQuit(interrupts, AnyAwaited(r, f) ? kFirstAnswersRefresh : kRefresh)) break;
  }
  gatherer.Stop();
  return kExitOk;
}

}  // namespace

int RunMonitor(Session& session, bool watch) {
  auto stub = v1::Monitor::NewStub(session.channel);
  if (!watch) return Once(session, *stub);
  return Watch(session, *stub);
}

}  // namespace orvalctl
