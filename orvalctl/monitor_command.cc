// orvalctl monitor: CPU, memory, temperature, network, addresses and battery, once or as a
// live view.

#include <poll.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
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

namespace orvalctl {
namespace {

namespace v1 = orvald::v1;
using format::Bytes;

constexpr absl::Duration kCallTimeout = absl::Seconds(10);
constexpr absl::Duration kRefresh = absl::Seconds(1);
// How long a daemon that has just started may take to have its first samples (it gathers
// every 500 ms and averages over 2 s).
constexpr absl::Duration kWarmUp = absl::Seconds(4);
// The download speeds the live view remembers for its sparkline.
constexpr size_t kSpeedHistory = 240;

// One call's answer or its failure.
template <typename Response>
struct Answer {
  std::optional<Response> response;
  absl::Status error;
};

template <typename Response, typename Call>
Answer<Response> Ask(Call call) {
  Answer<Response> a;
  Response r;
  const grpc::Status s = call(CallContext(kCallTimeout).get(), &r);
  if (s.ok()) {
    a.response = std::move(r);
  } else {
    a.error = FromGrpc(s);
  }
  return a;
}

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

Readings Read(v1::Monitor::Stub& stub) {
  Readings r;
  r.cpu = Ask<v1::GetCPUUsageResponse>([&](auto* ctx, auto* out) {
    return stub.GetCPUUsage(ctx, {}, out);
  });
  r.memory = Ask<v1::GetMemoryUsageResponse>([&](auto* ctx, auto* out) {
    return stub.GetMemoryUsage(ctx, {}, out);
  });
  r.temperature =
      Ask<v1::GetCPUTemperatureResponse>([&](auto* ctx, auto* out) {
        return stub.GetCPUTemperature(ctx, {}, out);
      });
  r.speed = Ask<v1::GetNetworkSpeedResponse>([&](auto* ctx, auto* out) {
    return stub.GetNetworkSpeed(ctx, {}, out);
  });
  r.traffic = Ask<v1::GetDailyNetworkTrafficResponse>([&](auto* ctx, auto* out) { return stub.GetDailyNetworkTraffic(ctx, {}, out); });
  r.battery = Ask<v1::GetBatteryLevelResponse>([&](auto* ctx, auto* out) {
    return stub.GetBatteryLevel(ctx, {}, out);
  });
  return r;
}

Facts ReadFacts(v1::Monitor::Stub& stub) {
  Facts f;
  f.local_ip = Ask<v1::GetLocalIPResponse>([&](auto* ctx, auto* out) {
    return stub.GetLocalIP(ctx, {}, out);
  });
  f.public_ip = Ask<v1::GetPublicIPResponse>([&](auto* ctx, auto* out) {
    return stub.GetPublicIP(ctx, {}, out);
  });
  f.battery_health =
      Ask<v1::GetBatteryHealthResponse>([&](auto* ctx, auto* out) {
        return stub.GetBatteryHealth(ctx, {}, out);
      });
  return f;
}

// The daemon's reason alone: the label says which reading it is.
std::string Unavailable(const absl::Status& error) {
  return absl::StrCat("unavailable: ", error.message());
}

std::string Speed(double bytes_per_second) {
  return absl::StrCat(Bytes(bytes_per_second < 0 ? 0 : static_cast<uint64_t>(bytes_per_second)),
                      "/s");
}

// The lines of the view, each "Label        value", fitted to `width`.
std::vector<std::string> Lines(const Readings& r, const Facts& f, bool color, int width) {
  std::vector<std::pair<std::string, std::string>> rows;
  auto row = [&](const char* label, const auto& answer, auto text) {
    rows.emplace_back(label, answer.response ? text(*answer.response) : Unavailable(answer.error));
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
    rows.emplace_back("Local IP", Unavailable(f.local_ip.error));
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
  } else if (absl::StrContains(f.public_ip.error.message(), "is not set")) {
    rows.emplace_back("Public IP", "not configured");
  } else {
    rows.emplace_back("Public IP", Unavailable(f.public_ip.error));
  }

  std::vector<std::string> lines;
  for (const auto& [label, value] : rows) {
    const std::string padded = format::Pad(label, 13);
    lines.push_back(absl::StrCat(Paint(color, Color::kBold, padded),
                                 format::TruncateMiddle(value, width - 13)));
  }
  return lines;
}

// The calls whose failure fails `monitor`: what the daemon measures all the time. The
// temperature, the battery and the public address depend on the machine and the
// configuration, and today's traffic exists only once the daemon has kept its first daily
// row; those show as unavailable instead.
bool CoreFailed(const Readings& r) {
  return !r.cpu.response || !r.memory.response || !r.speed.response;
}

// Whether asking again may help: a daemon without samples yet answers UNKNOWN, while a refusal
// (another user's daemon) or an unreachable daemon stays so however often it is asked.
bool WarmingUp(const Readings& r) {
  for (const absl::Status* error : {&r.cpu.error, &r.memory.error, &r.speed.error}) {
    if (!error->ok() && error->code() != absl::StatusCode::kUnknown) return false;
  }
  return CoreFailed(r);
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
  // A daemon that has just started has no CPU or speed samples yet: give it a moment.
  const absl::Time give_up = absl::Now() + kWarmUp;
  Readings r = Read(stub);
  while (WarmingUp(r) && absl::Now() < give_up) {
    absl::SleepFor(absl::Milliseconds(250));
    r = Read(stub);
  }
  const Facts f = ReadFacts(stub);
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
    fmt::print("{}\n", out.dump(2));
  } else {
    for (const std::string& line : Lines(r, f, session.term.color, session.term.width)) {
      fmt::print("{}\n", line);
    }
  }
  return CoreFailed(r) || !f.local_ip.response ? kExitFailed : kExitOk;
}

// Waits up to `timeout` for a key or a signal; true when it is time to quit (q, Q, end of
// input, or a signal).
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
  const Facts facts = ReadFacts(stub);
  std::deque<std::pair<absl::Time, double>> speeds;  // oldest first
  FullScreen screen;
  do {
    const Terminal term = DetectTerminal();
    const Readings r = Read(stub);
    v1::PollNetworkDownloadMetricsResponse polled;
    const grpc::Status polled_status =
        stub.PollNetworkDownloadMetrics(CallContext(kCallTimeout).get(), {}, &polled);
    for (const auto& point : polled.point()) {
      const std::optional<absl::Time> at = ParseTimestamp(point.timestamp());
      if (!at) continue;
      speeds.push_back({*at, point.download_speed_in_bytes()});
      if (speeds.size() > kSpeedHistory) speeds.pop_front();
    }
    std::string frame = absl::StrCat(
        Paint(term.color, Color::kBold, "orvald monitor"), "  ", session.addr,
        "  (q or Ctrl-C to quit)\n\n",
        absl::StrJoin(Lines(r, facts, term.color, term.width), "\n"), "\n\n");
    const int graph_width = term.width - 13;
    if (polled_status.ok()) {
      // The newest samples that fit, and the time they span.
      const size_t first = speeds.size() - std::min(speeds.size(), static_cast<size_t>(graph_width));
      std::vector<double> shown;
      double top = 0;
      for (size_t i = first; i < speeds.size(); ++i) {
        shown.push_back(speeds[i].second);
        top = std::max(top, speeds[i].second);
      }
      const absl::Duration span =
          shown.empty() ? absl::ZeroDuration() : speeds.back().first - speeds[first].first;
      absl::StrAppend(&frame, Paint(term.color, Color::kBold, format::Pad("Download", 13)),
                      Paint(term.color, Color::kCyan, format::Sparkline(shown, graph_width)),
                      "\n", format::Pad("", 13), "peak ", Speed(top), " over the last ",
                      format::Elapsed(span));
    } else {
      absl::StrAppend(&frame, format::Pad("Download", 13),
                      Unavailable(FromGrpc(polled_status)));
    }
    screen.Draw(frame);
  } while (!WaitForQuit(interrupts, kRefresh));
  return kExitOk;
}

}  // namespace

int RunMonitor(Session& session, bool watch) {
  auto stub = v1::Monitor::NewStub(session.channel);
  if (!watch) return Once(session, *stub);
  return Watch(session, *stub);
}

}  // namespace orvalctl
