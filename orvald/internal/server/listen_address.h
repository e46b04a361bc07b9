#ifndef ORVALD_INTERNAL_SERVER_LISTEN_ADDRESS_H_
#define ORVALD_INTERNAL_SERVER_LISTEN_ADDRESS_H_

// What the servers share of their configuration: "host:port" addresses, durations, and the
// reason a port could not be bound.

#include <string>

#include "absl/time/time.h"
#include "google/protobuf/duration.pb.h"

namespace orvald::server {

absl::Duration FromProto(const google::protobuf::Duration& d);

// Splits "host:port" at the last colon; "[::1]:80" keeps its brackets in the host. False when
// there is no colon.
bool SplitHostPort(const std::string& addr, std::string* host, std::string* port);

// "listen <network> <addr>: <reason>": the libraries do not say why a port could not be bound,
// so the address is bound again here to learn the reason the way a caller expects to read it
// ("bind: address already in use", "lookup <host>: ...").
std::string ListenFailure(const std::string& network, const std::string& addr);

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_LISTEN_ADDRESS_H_
