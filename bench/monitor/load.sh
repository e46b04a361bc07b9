#!/usr/bin/env bash
# The polled Monitor calls under load: 1,000 calls a second for 20 s over loopback against a
# daemon that runs everything (the sensor tool every 2 s included).
#
#   bench/monitor/load.sh [BIN_DIR] [CALLS_PER_SECOND] [SECONDS]
#
# Then the same load of standard health checks on the same daemon, for comparison: the
# server and the machine's share of the figures.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
source "$here/../start_daemon.sh"
daemon_workspace
cpu_sensors "$work/hwmon"
start_daemon "$bin" "$work/run" "$work/home"
sleep 3  # the first CPU sample and sensor reading
echo "Monitor calls:"
"$bin/monitor_load" "$addr" "${2:-1000}" "${3:-20}"
echo "health checks:"
"$bin/monitor_load" "$addr" "${2:-1000}" "${3:-20}" health
