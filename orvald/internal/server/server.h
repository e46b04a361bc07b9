#ifndef ORVALD_INTERNAL_SERVER_SERVER_H_
#define ORVALD_INTERNAL_SERVER_SERVER_H_

// One of the daemon's listening faces (gRPC, HTTP), as the application frame starts and stops
// it.

#include "absl/status/status.h"
#include "absl/time/time.h"

namespace orvald::server {

class Server {
 public:
  virtual ~Server() = default;

  // Opens the listening socket and starts serving; a failure to listen is returned.
  virtual absl::Status Start() = 0;

  // Stops accepting, lets the calls in progress finish until `deadline` and ends the rest.
  // Returns when the server has stopped; does nothing when it was never started.
  virtual void Stop(absl::Time deadline) = 0;
};

}  // namespace orvald::server

#endif  // ORVALD_INTERNAL_SERVER_SERVER_H_
