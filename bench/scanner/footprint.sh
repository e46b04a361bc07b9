#!/usr/bin/env bash
# What one project scan through the daemon creates and holds: the threads and processes
# started on the whole machine while it runs, the daemon's thread count, and the peak memory
# of the daemon and of the same scan in process. Warm cache.
#
#   bench/scanner/footprint.sh [BIN_DIR] [WORK_FOLDER] [LAYOUT]
#
# BIN_DIR holds the release programs (default build/release/bin); nothing is built. LAYOUT is
# a tree of make_tree.py ("projects", the default: 56,000 folders and 400 git projects, or
# "million": 1,000 projects, about a million files); a WORK_FOLDER that holds it already
# (WORK_FOLDER/LAYOUT) is reused and kept, without WORK_FOLDER it is written to a temporary
# folder and removed at the end.
#
# A fresh daemon runs one scan (BIN_DIR/scan_client footprint: StartScan, the status stream
# to its end, FetchScanReport). The count of processes and threads created comes from the
# "processes" line of /proc/stat, before and after the scan; the machine's own pace in as long
# a time with no scan right after is printed beside it and taken off, since on a shared
# machine others start processes too (the figure is exact only on an idle one). The daemon's
# thread count is sampled every 2 ms; its peak memory is VmHWM, before and after the scan. The
# in-process scan's peak is the maximum RSS of `orvald-probe scan` (GNU time).
# Targets: at most 4 x cores + 60 threads and processes for the scan, and as the daemon's
# peak thread count; the in-process scan's peak RSS under 100 MB.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
layout=${3:-projects}
source "$here/../http/daemons.sh"  # http_workspace, start_orvald, cpu_sensors, load_now
[[ -x /usr/bin/time ]] || { echo "missing: /usr/bin/time (apt-get install time)" >&2; exit 1; }
source "$here/trees.sh"  # need_programs, scan_tree
need_programs "$bin" orvald orvald-probe scan_client
http_workspace
trees=${2:-$work/trees}
root=$(scan_tree "$layout" "$trees")
echo "command: $0 $bin $(realpath "$trees") $layout"

# Warm the cache with a walk that sizes every file, before the daemon starts.
du -s -b "$root" > /dev/null
cpu_sensors "$work/hwmon"
start_orvald "$bin" daemon
sleep 3  # the first samples and sensor reading are behind it

echo "load average before: $(load_now)"
"$bin/scan_client" footprint "${grpc_of[daemon]}" "${pid_of[daemon]}" "$root"
/usr/bin/time -f %M -o "$work/scan.rss" "$bin/orvald-probe" scan "$root" > /dev/null 2>&1
echo "load average after: $(load_now)"
awk '{ printf "orvald-probe scan peak RSS: %.1f MB (target < 100) %s\n", $1 / 1024,
       ($1 < 100 * 1024 ? "met" : "MISSED") }' "$work/scan.rss"
