# Sourced by the benchmarks that talk to a running daemon.
#
#   start_daemon BIN_DIR RUN_FOLDER HOME_FOLDER
#
# Starts BIN_DIR/orvald from RUN_FOLDER (which gets the configuration: 127.0.0.1, a port the
# system picks) with HOME set to HOME_FOLDER, waits until it listens and sets `pid` and `addr`.
# The caller's EXIT trap should kill "$pid".
start_daemon() {
  local bin=$1 run=$2 home=$3
  mkdir -p "$run/configs"
  printf 'server:\n  grpc:\n    addr: 127.0.0.1:0\n    timeout: 1s\ndata:\n  database:\n    driver: sqlite3\n' \
    > "$run/configs/config.yaml"
  (cd "$run" && HOME="$home" exec "$bin/orvald" -conf configs > "$run/out" 2>&1) &
  pid=$!
  until grep -q 'server listening on' "$run/out"; do sleep 0.05; done
  addr=$(grep -o 'server listening on: [^ ]*' "$run/out" | awk '{print $4}')
}
