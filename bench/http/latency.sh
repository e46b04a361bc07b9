#!/usr/bin/env bash
# Latency of the HTTP face under a steady load: GET /v1/monitor/cpu-usage at a fixed rate
# (default 500 a second, open loop, 4 keep-alive connections) for 20 s, then the same call over
# gRPC (Monitor.GetCPUUsage, 4 connections) at the same rate on the same daemon; percentiles
# side by side with their ratio. Target: HTTP p99 under 2 ms.
#
#   bench/http/latency.sh [BIN_DIR] [RATE] [SECONDS] [CONNECTIONS]
#
# The load comes from BIN_DIR/http_load (bench/http/load.cc), which times each request from
# when it was due, not from when it could be sent.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
rate=${2:-500}
seconds=${3:-20}
connections=${4:-4}
source "$here/daemons.sh"
http_workspace
cpu_sensors "$work/hwmon"
start_orvald "$bin" daemon "127.0.0.1:$(free_port)"
echo "command: $0 $bin $rate $seconds $connections"
sleep 3  # the first CPU sample and sensor reading
echo "load average before: $(load_now)"
status=0
"$bin/http_load" --http "${http_of[daemon]}" --grpc "${grpc_of[daemon]}" --rate "$rate" \
  --seconds "$seconds" --connections "$connections" | tee "$work/load.out" || status=$?
echo "load average after: $(load_now)"
awk '$1 == "HTTP" { printf "target: HTTP p99 under 2000 us: %s (%s us)\n", ($10 < 2000 ? "met" : "NOT met"), $10 }' \
  "$work/load.out"
errors=$(grep -c '^ERROR' "$work/daemon/out" || true)
echo "error lines logged by the daemon: $errors"
exit "$status"
