#!/usr/bin/env bash
# The daemon idle, every gatherer running: CPU time and resident memory over a minute, and the
# in-process cost of one gathering tick.
#
#   bench/monitor/idle.sh [BIN_DIR] [SECONDS]
#
# CPU: (user + system time) used by the daemon and the programs it ran and waited for (the
# sensor tool every 2 s) during SECONDS (default 60) after a 5 s settle, as a share of one
# core. Memory: VmRSS and VmHWM at the end. Then
# monitor_tick_bench for the per-tick costs.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
seconds=${2:-60}
source "$here/../start_daemon.sh"
daemon_workspace
cpu_sensors "$work/hwmon"
start_daemon "$bin" "$work/run" "$work/home"

ticks=$(getconf CLK_TCK)
# utime + stime of the daemon, and cutime + cstime of the children it waited for.
own_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
child_ticks() { awk '{print $16 + $17}' "/proc/$pid/stat"; }
sleep 5
own_before=$(own_ticks)
child_before=$(child_ticks)
sleep "$seconds"
own=$(( $(own_ticks) - own_before ))
children=$(( $(child_ticks) - child_before ))
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
errors=$(grep -c '^ERROR' "$work/run/out" || true)
awk -v o="$own" -v c="$children" -v hz="$ticks" -v s="$seconds" 'BEGIN {
  printf "idle CPU: %.3f%% of one core: daemon %.3f%%, sensor tool runs %.3f%% (%d + %d ticks of 1/%d s in %d s)\n",
    100 * (o + c) / hz / s, 100 * o / hz / s, 100 * c / hz / s, o, c, hz, s }'
echo "resident memory: ${rss} KiB now, ${hwm} KiB peak"
echo "error lines logged while idle: ${errors}"
kill -TERM "$pid"
wait "$pid" || true
pid=
# The database set-up writes its schema statements to standard error: not wanted here.
"$bin/monitor_tick_bench" --benchmark_min_time=2 2>/dev/null
