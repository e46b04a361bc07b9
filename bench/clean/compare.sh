#!/usr/bin/env bash
# Deleting project dependency folders through the daemon's CleanDependency call against
# `rm -rf` of the same folders.
#
#   bench/clean/compare.sh [BIN_DIR] [RUNS]
#
# 20 dependency trees of 10,000 small files each (100 packages x 100 files of 20 to 400
# bytes). Before every run of either side a fresh copy of the trees is made (hyperfine
# --prepare), so both delete the same cold-written tree. The daemon is a release build started
# once on 127.0.0.1; `orvald-probe call-clean-dependency` sends one request naming the 20
# trees. Checked: the reclaimed total equals the bytes of the files. Reported: both times and
# the daemon's peak resident memory (VmHWM).
# Targets: CleanDependency no slower than rm -rf; the daemon's peak RSS under 50 MB.
set -euo pipefail
source "$(dirname "$0")/../start_daemon.sh"
daemon_workspace
bin=$(realpath "${1:-build/release/bin}")
runs=${2:-5}

python3 - "$work/template" <<'PY'
import os, sys
root = sys.argv[1]
for t in range(20):
    for p in range(100):
        d = os.path.join(root, f"tree{t:02}", f"pkg{p}")
        os.makedirs(d)
        for f in range(100):
            with open(os.path.join(d, f"f{f}.js"), "w") as out:
                out.write("x" * (20 + (t * 7 + p * 13 + f * 31) % 381))
PY
want=$(find "$work/template" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$work/template" -type f | wc -l)
echo "trees: 20, files: $files, bytes: $want"

start_daemon "$bin" "$work/run" "$work/run"

paths=$(printf "$work/t/tree%02d " $(seq 0 19))
prepare="rm -rf '$work/t' && cp -a '$work/template' '$work/t' && sync"
hyperfine --runs "$runs" --prepare "$prepare" \
  -n "orvald CleanDependency" "'$bin/orvald-probe' call-clean-dependency $addr $paths > '$work/got'" \
  -n "rm -rf" "rm -rf $paths"

eval "$prepare"
got=$("$bin/orvald-probe" call-clean-dependency "$addr" $paths)
[[ "$got" == "$want" ]] && echo "reclaimed bytes: $got (exact)" || { echo "reclaimed $got, want $want"; exit 1; }
[[ -z "$(ls -A "$work/t")" ]] || { echo "trees left behind"; exit 1; }
echo "daemon peak RSS: $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
