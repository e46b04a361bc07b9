// The cost of the per-call peer check on TCP: finding the caller's socket in this machine's
// /proc/net/tcp and tcp6, with N other loopback connections open (each one two rows, its two
// ends), by the kernel's direct lookup and, for comparison, through the tables.
//
//   build/release/bin/peer_user_bench

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "orvald/internal/server/peer_user.h"

namespace {

// A loopback listener and `n` connections to it, all closed at the end.
class Connections {
 public:
  explicit Connections(int n) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr_.sin_family = AF_INET;
    addr_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_);
    listen(listener_, SOMAXCONN);
    socklen_t len = sizeof addr_;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr_), &len);
    for (int i = 0; i <= n; ++i) {
      const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(client, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) != 0) break;
      fds_.push_back(client);
      sockaddr_in peer{};
      len = sizeof peer;
      const int server = accept(listener_, reinterpret_cast<sockaddr*>(&peer), &len);
      if (server < 0) break;
      fds_.push_back(server);
      last_peer_ = absl::StrCat("ipv4:127.0.0.1:", ntohs(peer.sin_port));
    }
  }
  ~Connections() {
    for (int fd : fds_) close(fd);
    close(listener_);
  }
  int open() const { return static_cast<int>(fds_.size() / 2); }
  const std::string& last_peer() const { return last_peer_; }
  uint16_t port() const { return ntohs(addr_.sin_port); }

 private:
  int listener_ = -1;
  sockaddr_in addr_{};
  std::vector<int> fds_;
  std::string last_peer_;
};

// The peer of the last connection, asked for towards the listener's port plus `port_offset`.
// With an offset of 1 the direct lookup misses and the tables are read, as for a peer the
// direct lookup cannot place: what every call would cost without it.
void BM_PeerUid(benchmark::State& state, int port_offset) {
  const Connections connections(static_cast<int>(state.range(0)));
  if (connections.open() <= state.range(0)) {
    return state.SkipWithError("could not open the connections (descriptor limit?)");
  }
  const absl::StatusOr<orvald::server::Endpoint> peer =
      orvald::server::ParseGrpcPeer(connections.last_peer());
  const uint16_t port = static_cast<uint16_t>(connections.port() + port_offset);
  for (auto _ : state) {
    absl::StatusOr<uid_t> uid = orvald::server::PeerUid("/proc", *peer, port);
    if (port_offset == 0 && !uid.ok()) {
      return state.SkipWithError(std::string(uid.status().message()).c_str());
    }
    benchmark::DoNotOptimize(uid);
  }
  state.counters["connections"] = static_cast<double>(connections.open());
}
BENCHMARK_CAPTURE(BM_PeerUid, direct, 0)
    ->Arg(0)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PeerUid, tables, 1)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
