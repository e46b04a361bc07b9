#!/usr/bin/env bash
# The full project scan against find + du on the same tree, warm cache: on every core of the
# machine, and again with both sides on two (taskset -c 0,1), side by side in one run.
#
#   bench/scanner/cores.sh [BIN_DIR] [WORK_FOLDER] [RUNS]
#
# BIN_DIR holds the release programs (default build/release/bin); nothing is built. The tree
# is make_tree.py's "projects" layout: 56,000 folders holding 400 git projects, 150 with a
# node_modules of 600 files and 100 with a Rust target of 300 files. A WORK_FOLDER that holds
# it already (WORK_FOLDER/projects) is reused and kept; without WORK_FOLDER it is written to a
# temporary folder and removed at the end.
#
# The scan runs two ways: through a daemon, as a client sees it (`orvald-probe call-scan`:
# StartScan, the status stream to its end, FetchScanReport), and in process (`orvald-probe
# scan`). On two cores it is a second daemon started on CPUs 0 and 1 (taskset -c 0,1), so
# that it sizes itself for them, with the client bound there too. The baseline:
#   find ROOT ( -name node_modules -o -name target ) -prune -print0 | xargs -0 du -s -b
# Each command runs RUNS times (default 5) after one warm-up; printed: mean ± standard
# deviation and the fastest run of each, "scan ÷ find+du" for both ways on both core sets,
# the command that repeats this run and the load average before and after.
# Target: the scan through the daemon within 2 x find + du, on every core and on two.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
runs=${3:-5}
source "$here/../http/daemons.sh"  # http_workspace, start_orvald, cpu_sensors, load_now
for tool in hyperfine taskset find xargs du python3; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done
source "$here/trees.sh"  # need_programs, scan_tree
need_programs "$bin" orvald orvald-probe
http_workspace
trees=${2:-$work/trees}
root=$(scan_tree projects "$trees")
echo "command: $0 $bin $(realpath "$trees") $runs"

cpu_sensors "$work/hwmon"
start_orvald "$bin" every
# Started on the two CPUs, as on a machine of two: its pool is sized for them.
launch="taskset -c 0,1" start_orvald "$bin" two
probe=$bin/orvald-probe
pin="taskset -c 0,1"

baseline="find $root \\( -name node_modules -o -name target \\) -prune -print0 | xargs -0 du -s -b"
folders=$(bash -c "$baseline" | wc -l)
in_process=$("$probe" scan "$root" 2> /dev/null |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["project_count"])')
echo "find: $folders dependency folders; orvald-probe scan: $in_process projects"
echo "daemon on every core: $("$probe" call-scan "${grpc_of[every]}" "$root")"
echo "daemon on two cores:  $($pin "$probe" call-scan "${grpc_of[two]}" "$root")"

echo "load average before: $(load_now)"
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  "$probe call-scan ${grpc_of[every]} $root" \
  "$probe scan $root" \
  "bash -c '$baseline'" \
  "$pin $probe call-scan ${grpc_of[two]} $root" \
  "$pin $probe scan $root" \
  "$pin bash -c '$baseline'" > /dev/null
echo "load average after: $(load_now)"

python3 - "$work/times.json" "$(nproc)" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
cores = sys.argv[2]
def cell(x):
    mean, sd, fastest = (x[k] * 1000 for k in ("mean", "stddev", "min"))
    return f"{mean:6.0f} ms ± {sd:3.0f} (fastest {fastest:5.0f})"
print()
print(f"{'':28} {'every core (' + cores + ')':31}  two cores (taskset -c 0,1)")
for i, name in enumerate(["scan through the daemon", "orvald-probe scan", "find + du"]):
    print(f"{name:28} {cell(r[i]):31}  {cell(r[3 + i])}")
for i, name in enumerate(["daemon", "in process"]):
    every = r[i]["mean"] / r[2]["mean"]
    two = r[3 + i]["mean"] / r[5]["mean"]
    print(f"{'scan ÷ find+du, ' + name:28} {f'{every:6.2f} x':31}  {two:6.2f} x")
every = r[0]["mean"] / r[2]["mean"]
two = r[3]["mean"] / r[5]["mean"]
def verdict(ratio):
    return "met" if ratio <= 2 else "MISSED"
print(f"target: the scan through the daemon within 2 x find + du: "
      f"every core {verdict(every)}, two cores {verdict(two)}")
slower = [r[3 + i]["mean"] / r[i]["mean"] for i in range(3)]
print(f"two cores ÷ every core: daemon {slower[0]:.2f} x, in process {slower[1]:.2f} x, "
      f"find + du {slower[2]:.2f} x")
PY
