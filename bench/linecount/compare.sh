#!/usr/bin/env bash
# The line counter against cloc on one tree (default /usr/include), warm cache.
#
#   bench/linecount/compare.sh [PROBE] [TREE]
#
# Prints both tools' times (hyperfine), peak resident memory, and the per-language totals of
# the C family side by side.
set -euo pipefail
probe=$(realpath "${1:-build/release/bin/orvald-probe}")
tree=${2:-/usr/include}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hyperfine --warmup 1 --runs 3 --export-json "$work/times.json" \
  "$probe loc $tree" "cloc --quiet --skip-uniqueness $tree" >/dev/null
python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, cloc = r[0]["mean"], r[1]["mean"]
print(f"orvald-probe loc: {ours:.3f} s   cloc: {cloc:.3f} s   speed-up: {cloc / ours:.1f}x")
PY

/usr/bin/time -f '%M' -o "$work/ours.rss" "$probe" loc --json "$tree" > "$work/ours.json"
/usr/bin/time -f '%M' -o "$work/cloc.rss" cloc --quiet --skip-uniqueness --json "$tree" > "$work/cloc.json"
echo "peak resident memory: orvald-probe $(cat "$work/ours.rss") KiB, cloc $(cat "$work/cloc.rss") KiB"

python3 - "$work/ours.json" "$work/cloc.json" <<'PY'
import json, sys
ours = {e["name"]: e for e in json.load(open(sys.argv[1]))}
cloc = json.load(open(sys.argv[2]))
# cloc folds C and C++ headers into one language; so do we for the comparison.
groups = {
    "C": (["C"], ["C"]),
    "C/C++ Header": (["C Header", "C++ Header"], ["C/C++ Header"]),
    "C++": (["C++"], ["C++"]),
}
print(f"{'group':14} {'ours code':>10} {'cloc code':>10} {'diff':>7}   "
      f"{'ours comment':>12} {'cloc comment':>12}   {'ours files':>10} {'cloc files':>10}")
tot_o = tot_c = 0
for g, (on, cn) in groups.items():
    o = {k: sum(ours.get(n, {}).get(k, 0) for n in on) for k in ("code", "comment", "files")}
    c = {k: sum(cloc.get(n, {}).get(k, 0) for n in cn) for k in ("code", "comment", "nFiles")}
    tot_o += o["code"]; tot_c += c["code"]
    diff = (o["code"] - c["code"]) / c["code"] * 100 if c["code"] else 0.0
    print(f"{g:14} {o['code']:>10} {c['code']:>10} {diff:>6.2f}%   "
          f"{o['comment']:>12} {c['comment']:>12}   {o['files']:>10} {c['nFiles']:>10}")
if tot_c:
    print(f"C family code lines: ours {tot_o}, cloc {tot_c}, "
          f"difference {(tot_o - tot_c) / tot_c * 100:.2f}%")
PY
