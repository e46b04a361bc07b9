#!/usr/bin/env bash
# Start-up time and idle resident memory of the daemon.
#
#   bench/daemon_startup.sh [ORVALD_BINARY] [RUNS]
#
# Start-up time: from exec until the "[gRPC] server listening on:" line is written, the median
# of RUNS starts. Idle memory: VmRSS two seconds after start, with no client.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/start_daemon.sh"
bin=$(realpath "${1:-build/release/bin/orvald}")
runs=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/configs"
printf 'server:\n  grpc:\n    addr: 127.0.0.1:0\ndata:\n  database:\n    driver: sqlite3\n' \
  > "$work/configs/config.yaml"
country_db "$work"
cd "$work"

times=()
for ((i = 0; i < runs; i++)); do
  : > "$work/out"
  start=$(date +%s%N)
  HOME="$work/home" "$bin" -conf "$work/configs" > "$work/out" 2>/dev/null &
  pid=$!
  until grep -q 'server listening on' "$work/out"; do sleep 0.001; done
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
  if (( i == runs - 1 )); then
    sleep 2
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  fi
  kill -TERM "$pid"
  wait "$pid"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "start-up to listening: median ${median} us over ${runs} runs"
echo "idle resident memory: ${rss} KiB"
