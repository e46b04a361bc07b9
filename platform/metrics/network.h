#ifndef PLATFORM_METRICS_NETWORK_H_
#define PLATFORM_METRICS_NETWORK_H_

// The network collector: byte and packet counters of the interfaces that are up.
// Collectors read Linux's /proc and /sys; the roots of those trees are constructor arguments
// ("/proc", "/sys" on a running system) so that tests can feed fixture trees. A collector is
// not thread-safe: one caller gathers at a time (the monitors gather under their store lock).

#include <string>

#include "absl/status/status.h"
#include "platform/metrics/sample.h"

namespace platform::metrics {

// Per-interface byte counters from <proc>/net/dev, with each interface's flags from
// <sys>/class/net/<name>/flags (hex; IFF_UP 0x1, IFF_LOOPBACK 0x8). One Gather adds, for
// every interface that is up and not a loopback interface, in the order of the file, one
// sample: measurement "net", tag "interface" = the name, count fields bytes_recv,
// bytes_sent, packets_recv, packets_sent, err_in, err_out, drop_in and drop_out, each stamped
// with the time it is added. An interface whose flags cannot be read (it went away between
// the two reads) is left out. No sample sums the interfaces.
//
// <proc>/net/dev has two header lines, then one line per interface: the name, a colon (old
// kernels write the first counter right after it, "eth0:123"), then 16 counters, receive
// bytes packets errs drop fifo frame compressed multicast, then transmit bytes packets errs
// drop fifo colls carrier compressed. Errors: an unreadable file fails Init and Gather with
// the read's error; a malformed line fails the gather with "<proc>/net/dev:<line>: <reason>",
// and flags that are not a hex number with "<sys>/class/net/<name>/flags: <reason>" (the
// samples of the interfaces before that one stay added).
class NetworkCollector {
 public:
  NetworkCollector(std::string proc_root, std::string sys_root);

  // Checks that <proc>/net/dev can be read.
  absl::Status Init();

  absl::Status Gather(SampleStore& store);

 private:
  std::string proc_root_;
  std::string sys_root_;
};

}  // namespace platform::metrics

#endif  // PLATFORM_METRICS_NETWORK_H_
