/*
 * Adds up the byte counters of the network interfaces from samples gathered in the background.
 * Gather appends to the store; a reading drains it, reduces it to one sample per interface and
 * sums those, so it yields running totals rather than the traffic of one interval. A second
 * reading before the next gather finds nothing.
 */
#include "orvald/internal/biz/monitor/network_monitor.h"

#include <map>
#include <vector>

#include "absl/strings/str_cat.h"

namespace orvald::monitor {

NetworkMonitor::NetworkMonitor(common::Logger logger, Options options)
    : networkInput(options.proc_root, options.sys_root),
      gatheringLogger(logger.WithMessageKey("metric-network-gathering")) {}

absl::StatusOr<std::unique_ptr<NetworkMonitor>> NewNetworkMonitor(
    common::Logger logger, NetworkMonitor::Options options) {
  std::unique_ptr<NetworkMonitor> m(new NetworkMonitor(std::move(logger), std::move(options)));
  // On failure m is destroyed on return; its destructor's stop has no task to wait for.
  if (absl::Status s = m->networkInput.Init(); !s.ok()) return s;
  return m;
}

absl::StatusOr<common::Started<NetworkMonitor>> BootstrapNetworkMonitor(
    common::Logger logger, const MetricGatheringConfig& config,
    NetworkMonitor::Options options) {
  return StartGatherer(NewNetworkMonitor(std::move(logger), std::move(options)),
                       config.NetworkMetricsGatheringInterval);
}

absl::Status NetworkMonitor::StartGathering(absl::Duration interval) {
  Gather();
  gathering_.Start(interval, [this] { Gather(); },
                   [this] { gatheringLogger.Info("stop gathering network metrics"); });
  return absl::OkStatus();
}

void NetworkMonitor::StopGathering() { gathering_.Stop(); }

void NetworkMonitor::Gather() {
  std::unique_lock lock(storeLock);
  if (absl::Status s = networkInput.Gather(store); !s.ok()) {
    gatheringLogger.Error(absl::StrCat("gathering network metrics: ", s.message()));
  }
}

NetworkTraffic NetworkMonitor::GetNetworkTrafficInBytesInLastInterval() {
  std::vector<platform::metrics::Sample> samples;
  {
    std::shared_lock lock(storeLock);
    samples = store.Take();
  }
  // The newest sample of each interface: an interface missing from the latest gather still
  // counts with its earlier one.
  std::map<std::string, const platform::metrics::Sample*> newest;
  // Samples are taken in the order they were gathered, so a later one replaces its interface's
  // entry: eth0 at 100, then 150, and wlan0 at 40 sum to 190. The map points into samples, which
  // must stay unchanged until the sum is done.
  for (const platform::metrics::Sample& s : samples) {
    absl::string_view name = s.Tag("interface");
    if (name.empty() || name == "all") continue;
    newest[std::string(name)] = &s;
  }
  NetworkTraffic traffic;
  // found stays false here, which tells a store without usable samples from interfaces whose
  // counters are 0.
  if (newest.empty()) return traffic;
  traffic.found = true;
  for (const auto& [name, s] : newest) {
    traffic.bytes_recv += s->Count("bytes_recv").value_or(0);
    traffic.bytes_sent += s->Count("bytes_sent").value_or(0);
    traffic.time = s->time;
  }
  return traffic;
}

}  // namespace orvald::monitor
