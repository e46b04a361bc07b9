#!/usr/bin/env bash
# The scan with every reclaimable kind on against the daemon's two kinds, side by side on
# bench/scanner/compare.sh's tree (50,000 folders, 300 git projects), warm cache.
#
#   bench/scanner/kinds.sh [PROBE] WORK_FOLDER
#
# WORK_FOLDER holds the tree compare.sh made there (`bench/scanner/compare.sh PROBE WORK_FOLDER`
# makes and keeps it). Prints hyperfine's comparison and checks that both scans report the same
# projects and bytes (the tree holds only node_modules and Rust targets).
# Target: every kind on is no more than 10 % slower.
set -euo pipefail
probe=$(realpath "${1:-build/release/bin/orvald-probe}")
root=${2:?usage: bench/scanner/kinds.sh [PROBE] WORK_FOLDER}/root
[[ -d $root ]] || { echo "no tree in $root: run bench/scanner/compare.sh PROBE WORK_FOLDER" >&2; exit 1; }
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

summary() {
  python3 -c '
import json, sys
d = json.load(sys.stdin)
print(len(d["projects"]), d["total_reclaimable_bytes"])'
}
two=$("$probe" scan "$root" 2>/dev/null | summary)
every=$("$probe" scan --every-kind "$root" 2>/dev/null | summary)
echo "two kinds: $two   every kind: $every (projects, reclaimable bytes)"
[[ $two == "$every" ]] || { echo "the reports differ" >&2; exit 1; }
hyperfine -N --warmup 1 --runs 10 "$probe scan $root" "$probe scan --every-kind $root"
