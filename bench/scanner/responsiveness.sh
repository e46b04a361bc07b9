#!/usr/bin/env bash
# How late the daemon answers while a scan fills every core: GetCPUUsage over gRPC every
# 10 ms, first on the idle daemon, then while scans of about a million files run back to back
# through the same daemon, side by side with their ratio; and the largest gap between
# consecutive status events of those scans (the daemon promises one every 50 ms). Warm cache.
#
#   bench/scanner/responsiveness.sh [BIN_DIR] [WORK_FOLDER] [SECONDS]
#
# BIN_DIR holds the release programs (default build/release/bin); nothing is built. The tree
# is make_tree.py's "million" layout (1,000 git projects, about a million files); a
# WORK_FOLDER that holds it already (WORK_FOLDER/million) is reused and kept, without
# WORK_FOLDER it is written to a temporary folder (a few minutes) and removed at the end.
# Each phase lasts SECONDS (default 20; the scans go on to the end of the one under way).
# The calls and the status streams come from BIN_DIR/scan_client latency, over one channel as
# the desktop application's; each call is timed from when it was due. The daemon's CPU use
# over the scanning phase shows whether the scan did fill the machine.
# Targets while scanning: GetCPUUsage p99 at most 20 ms; no status gap over 150 ms.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
seconds=${3:-20}
source "$here/../http/daemons.sh"  # http_workspace, start_orvald, cpu_sensors, cpu_ticks, load_now
source "$here/trees.sh"  # need_programs, scan_tree
need_programs "$bin" orvald orvald-probe scan_client
http_workspace
trees=${2:-$work/trees}
root=$(scan_tree million "$trees")
echo "command: $0 $bin $(realpath "$trees") $seconds"

cpu_sensors "$work/hwmon"
start_orvald "$bin" daemon
addr=${grpc_of[daemon]}
pid=${pid_of[daemon]}
# One scan warms the cache and the daemon.
echo "warm-up scan: $("$bin/orvald-probe" call-scan "$addr" "$root")"

echo "load average before: $(load_now)"
"$bin/scan_client" latency "$addr" "$seconds" | tee "$work/idle.out"
ticks_before=$(cpu_ticks "$pid")
started=$(date +%s.%N)
"$bin/scan_client" latency "$addr" "$seconds" "$root" | tee "$work/scan.out"
ended=$(date +%s.%N)
ticks_after=$(cpu_ticks "$pid")
echo "load average after: $(load_now)"

awk -v t0="$ticks_before" -v t1="$ticks_after" -v s0="$started" -v s1="$ended" \
  -v hz="$(getconf CLK_TCK)" -v cores="$(nproc)" 'BEGIN {
  used = (t1 - t0) / hz / (s1 - s0)
  printf "daemon CPU while scanning: %.1f of %d cores\n", used, cores
  # Other work on the machine, or a scan that cannot use it all, leaves cores idle: the
  # figures then say less about a full machine than the targets assume.
  if (used < 0.8 * cores) printf "the scans did not fill the machine (under 80 %% of its cores)\n"
}'
# The figures of the first line of each run: p50, p99 and max in ms.
figures() { sed -n '1s/.* p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms, max \([0-9.]*\) ms.*/\1 \2 \3/p' "$1"; }
read -r idle_p50 idle_p99 idle_max < <(figures "$work/idle.out")
read -r scan_p50 scan_p99 scan_max < <(figures "$work/scan.out")
awk -v a="$idle_p50" -v b="$idle_p99" -v c="$idle_max" \
    -v x="$scan_p50" -v y="$scan_p99" -v z="$scan_max" 'BEGIN {
  printf "\n%-28s %10s %10s %10s\n", "GetCPUUsage latency", "p50 ms", "p99 ms", "max ms"
  printf "%-28s %10.2f %10.2f %10.2f\n", "idle daemon", a, b, c
  printf "%-28s %10.2f %10.2f %10.2f\n", "scans running", x, y, z
  # The label is written out: awk may count its bytes, not its characters.
  printf "scans running ÷ idle         %9.1f x %9.1f x %9.1f x\n", x / a, y / b, z / c
}'
