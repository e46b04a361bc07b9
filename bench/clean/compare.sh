#!/usr/bin/env bash
# Deleting project dependency folders through the daemon's CleanDependency call against
# `rm -rf` of the same folders, side by side in one run.
#
#   bench/clean/compare.sh [BIN_DIR] [RUNS] [TREES] [PACKAGES]
#
# TREES dependency trees (default 20) of PACKAGES packages (default 100) x 100 small files of
# 20 to 400 bytes: by default 20 trees of 10,000 files. Before every run of either side a fresh
# copy of the trees is made (hyperfine --prepare), so both delete the same cold-written tree.
# The daemon is a release build from BIN_DIR (default build/release/bin) started once on
# 127.0.0.1; `orvald-probe call-clean-dependency` sends one request naming the trees. Checked:
# the reclaimed total equals the bytes of the files. Reported: both times, "CleanDependency ÷
# rm -rf", the daemon's peak resident memory (VmHWM), the command that repeats this run and
# the load average before and after.
# Targets: CleanDependency no slower than rm -rf; the daemon's peak RSS under 50 MB.
set -euo pipefail
source "$(dirname "$0")/../start_daemon.sh"
daemon_workspace
bin=$(realpath "${1:-build/release/bin}")
runs=${2:-5}
trees=${3:-20}
packages=${4:-100}
echo "command: $0 $bin $runs $trees $packages"

python3 - "$work/template" "$trees" "$packages" <<'PY'
import os, sys
root, trees, packages = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for t in range(trees):
    for p in range(packages):
        d = os.path.join(root, f"tree{t:02}", f"pkg{p}")
        os.makedirs(d)
        for f in range(100):
            with open(os.path.join(d, f"f{f}.js"), "w") as out:
                out.write("x" * (20 + (t * 7 + p * 13 + f * 31) % 381))
PY
want=$(find "$work/template" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$work/template" -type f | wc -l)
echo "trees: $trees, files: $files, bytes: $want"

start_daemon "$bin" "$work/run" "$work/run"

paths=$(printf "$work/t/tree%02d " $(seq 0 $((trees - 1))))
prepare="rm -rf '$work/t' && cp -a '$work/template' '$work/t' && sync"
echo "load average before: $(load_now)"
hyperfine --runs "$runs" --prepare "$prepare" --export-json "$work/times.json" \
  -n "orvald CleanDependency" "'$bin/orvald-probe' call-clean-dependency $addr $paths > '$work/got'" \
  -n "rm -rf" "rm -rf $paths"
echo "load average after: $(load_now)"
python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ratio = r[0]["mean"] / r[1]["mean"]
print(f"CleanDependency ÷ rm -rf: {ratio:.2f} x (fastest runs: {r[0]['min'] / r[1]['min']:.2f} x)"
      f" (target <= 1) {'met' if ratio <= 1 else 'MISSED'}")
PY

eval "$prepare"
got=$("$bin/orvald-probe" call-clean-dependency "$addr" $paths)
[[ "$got" == "$want" ]] && echo "reclaimed bytes: $got (exact)" || { echo "reclaimed $got, want $want"; exit 1; }
[[ -z "$(ls -A "$work/t")" ]] || { echo "trees left behind"; exit 1; }
echo "daemon peak RSS: $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
