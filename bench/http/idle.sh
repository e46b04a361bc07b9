#!/usr/bin/env bash
# What the HTTP face costs an idle daemon: two daemons configured alike but for
# server.http.addr, running at the same time with no client, their CPU over the same window.
#
#   bench/http/idle.sh [BIN_DIR] [SECONDS] [SETTLE_SECONDS]
#
# After SETTLE_SECONDS (default 10) the CPU time of each daemon (utime + stime of
# /proc/PID/stat, every thread) is sampled at the start and at the end of SECONDS (default 60)
# and given as a share of one core; a tick is 1/CLK_TCK s, so the ticks are printed too, and the
# same from the threads' schedstat in nanoseconds (finer, blind to threads that ended). The
# sensor tool's runs (children) are counted apart.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
seconds=${2:-60}
settle=${3:-10}
source "$here/daemons.sh"
http_workspace
cpu_sensors "$work/hwmon"
http_addr="127.0.0.1:$(free_port)"
start_orvald "$bin" without
start_orvald "$bin" with "$http_addr"
echo "command: $0 $bin $seconds $settle"
echo "daemons: without HTTP pid ${pid_of[without]}, with HTTP on $http_addr pid ${pid_of[with]}"
sleep "$settle"

load_before=$(load_now)
declare -A t0 c0 n0 t1 c1 n1
for d in without with; do
  t0[$d]=$(cpu_ticks "${pid_of[$d]}"); c0[$d]=$(child_ticks "${pid_of[$d]}"); n0[$d]=$(thread_ns "${pid_of[$d]}")
done
sleep "$seconds"
for d in without with; do
  t1[$d]=$(cpu_ticks "${pid_of[$d]}"); c1[$d]=$(child_ticks "${pid_of[$d]}"); n1[$d]=$(thread_ns "${pid_of[$d]}")
done
load_after=$(load_now)

hz=$(getconf CLK_TCK)
echo "idle CPU over $seconds s after a ${settle} s settle; load average before: $load_before, after: $load_after"
printf '%-18s %12s %8s %16s %14s %10s %10s\n' "" "CPU % core" "ticks" "schedstat % core" "children %" "VmRSS KiB" "threads"
for d in without with; do
  p=${pid_of[$d]}
  awk -v name="$d HTTP" -v t=$(( t1[$d] - t0[$d] )) -v c=$(( c1[$d] - c0[$d] )) \
      -v ns=$(( n1[$d] - n0[$d] )) -v hz="$hz" -v s="$seconds" \
      -v rss="$(awk '/VmRSS/ {print $2}' "/proc/$p/status")" \
      -v th="$(awk '/Threads/ {print $2}' "/proc/$p/status")" 'BEGIN {
    printf "%-18s %12.3f %8d %16.3f %14.3f %10d %10d\n",
      name, 100 * t / hz / s, t, 100 * ns / 1e9 / s, 100 * c / hz / s, rss, th }'
done
awk -v a=$(( t1[with] - t0[with] )) -v b=$(( t1[without] - t0[without] )) \
    -v na=$(( n1[with] - n0[with] )) -v nb=$(( n1[without] - n0[without] )) 'BEGIN {
  printf "%-18s %12s %8s %16s\n", "ratio with/without",
    (b > 0 ? sprintf("%.2f", a / b) : "n/a"), "", (nb > 0 ? sprintf("%.2f", na / nb) : "n/a") }'
for d in without with; do
  errors=$(grep -c '^ERROR' "$work/$d/out" || true)
  echo "error lines logged ($d HTTP): $errors"
done
