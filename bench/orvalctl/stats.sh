#!/usr/bin/env bash
# `orvalctl stats` on the developer's home of the insights benchmark (bench/insights/home.py:
# 95 small repositories and one of 80,000 commits), two orvalctl programs side by side against
# the same daemon: typically one built before its four calls ran side by side, and this one.
#
#   bench/orvalctl/stats.sh OTHER_ORVALCTL [BIN_DIR] [ROUNDS]
#
# BIN_DIR (default build/release/bin) holds orvald and orvalctl. Each round starts a daemon on
# an empty cache folder for each program, the two programs taking turns to go first, and
# times `orvalctl stats` to its end (output to /dev/null): what a user waits for on a daemon
# that has not read the home yet. Prints every time, the medians and their ratio.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
other=$(realpath "${1:?usage: stats.sh OTHER_ORVALCTL [BIN_DIR] [ROUNDS]}")
bin=$(realpath "${2:-build/release/bin}")
rounds=${3:-3}
for program in "$bin/orvald" "$bin/orvalctl" "$other"; do
  [[ -x "$program" ]] || { echo "no $program: build it first" >&2; exit 2; }
done
source "$here/../start_daemon.sh"
daemon_workspace

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/../insights/home.py" "$work/home" > /dev/null
sync

# time_stats PROGRAM: milliseconds for PROGRAM stats against a new daemon on an empty cache.
time_stats() {
  local program=$1 t status=0
  export XDG_CACHE_HOME
  XDG_CACHE_HOME=$(mktemp -d "$work/cache.XXXX")
  mkdir -p "$work/run"
  : > "$work/run/out"  # start_daemon waits for its line in this file: not the last run's
  start_daemon "$bin" "$work/run" "$work/home"
  t=$(date +%s%N)
  HOME="$work/home" "$program" --addr "$addr" stats > /dev/null 2> "$work/err" || status=$?
  local ms=$(( ($(date +%s%N) - t) / 1000000 ))
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  [[ $status -eq 0 ]] || { echo "$program stats failed ($status): $(cat "$work/err")" >&2; exit 1; }
  echo "$ms"
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
: > "$work/this"
: > "$work/other"
for ((r = 1; r <= rounds; r++)); do
  if (( r % 2 )); then
    a=$(time_stats "$bin/orvalctl"); b=$(time_stats "$other")
  else
    b=$(time_stats "$other"); a=$(time_stats "$bin/orvalctl")
  fi
  echo "round $r: this $a ms, other $b ms"
  echo "$a" >> "$work/this"
  echo "$b" >> "$work/other"
done
this=$(median < "$work/this")
them=$(median < "$work/other")
echo "median: this $this ms, other $them ms, other / this = $(awk -v a="$them" -v b="$this" 'BEGIN { printf "%.2f", a / b }')"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
