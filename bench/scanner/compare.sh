#!/usr/bin/env bash
# A full project scan against finding and sizing the same dependency folders with find and
# du, on a synthetic tree (warm cache).
#
#   bench/scanner/compare.sh [PROBE] [WORK_FOLDER]
#
# The tree: 50,000 ordinary folders (50 x 10 x 100) holding 300 git projects, one commit each:
# 100 JavaScript projects with a node_modules of 1,000 small files, 100 Rust projects with a
# target folder of 200 files, 100 Go and Python projects with no dependency folder. Each
# project has 10 source files. `orvald-probe scan ROOT` runs the whole scan (walk, languages,
# folder sizes, last commit); the baseline is
#   find ROOT ( -name node_modules -o -name target ) -prune -print0 | xargs -0 du -s -b
# Targets: the scan within 2 x the baseline's time; the scan's peak RSS under 100 MB.
set -euo pipefail
probe=$(realpath "${1:-build/release/bin/orvald-probe}")
# A WORK_FOLDER that already holds the tree is reused and kept.
if [[ -n "${2:-}" ]]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
[[ -d "$work/root" ]] || "$(dirname "$(realpath "$0")")/make_tree.py" compare "$work/root"

baseline="find $work/root \\( -name node_modules -o -name target \\) -prune -print0 | xargs -0 du -s -b"
projects=$("$probe" scan "$work/root" 2>/dev/null | python3 -c 'import json,sys; print(json.load(sys.stdin)["project_count"])')
folders=$(bash -c "$baseline" | wc -l)
echo "orvald-probe scan: $projects projects; find: $folders dependency folders"

/usr/bin/time -f %M -o "$work/scan.rss" "$probe" scan "$work/root" > /dev/null 2>&1
hyperfine -N --warmup 1 --runs 5 --export-json "$work/times.json" \
  "$probe scan $work/root" "bash -c '$baseline'" > /dev/null
python3 - "$work/times.json" "$(cat "$work/scan.rss")" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
scan, base = r[0]["mean"], r[1]["mean"]
rss = int(sys.argv[2]) / 1024
print(f"scan:      {scan * 1000:8.0f} ms ± {r[0]['stddev'] * 1000:.0f}")
print(f"find + du: {base * 1000:8.0f} ms ± {r[1]['stddev'] * 1000:.0f}")
print(f"ratio:     {scan / base:8.2f} x (target <= 2) {'met' if scan <= 2 * base else 'MISSED'}")
print(f"scan peak RSS: {rss:.1f} MB (target < 100) {'met' if rss < 100 else 'MISSED'}")
PY
