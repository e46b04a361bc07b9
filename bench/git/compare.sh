#!/usr/bin/env bash
# Repository discovery against find, and the analyzer's folder size against du, on synthetic
# trees (warm cache).
#
#   bench/git/compare.sh [PROBE] [WORK_FOLDER]
#
# Discovery: a home-like tree of 200,000 folders holding 2,000 repositories, walked by
# `orvald-probe repos ROOT` and by `find ROOT -name .git -prune`. Folder size: a
# node_modules-like tree of 5,000 packages of 20 small files, sized by `orvald-probe dirsize`
# and by `du -s -b -l` (apparent sizes, hard links each time, as the analyzer counts).
set -euo pipefail
probe=$(realpath "${1:-build/release/bin/orvald-probe}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, sys
root = sys.argv[1]
home = os.path.join(root, "home")
made = repos = 0
# 200 top folders x 10 x 100 leaves = 200,000 folders; every 100th leaf is a repository.
for a in range(200):
    for b in range(10):
        for c in range(100):
            leaf = os.path.join(home, f"a{a}", f"b{b}", f"c{c}")
            os.makedirs(leaf)
            made += 1
            if made % 100 == 0:
                os.makedirs(os.path.join(leaf, ".git", "objects"))
                repos += 1
nm = os.path.join(root, "project", "node_modules")
for p in range(5000):
    pkg = os.path.join(nm, f"pkg{p}", "lib")
    os.makedirs(pkg)
    for f in range(20):
        with open(os.path.join(pkg, f"f{f}.js"), "w") as out:
            out.write("module.exports = %d;\n" % f)
print(f"{made} folders, {repos} repositories, 100,000 files in node_modules")
PY

echo "discovery: $("$probe" repos "$work/home" | wc -l) repositories found by orvald-probe, $(find "$work/home" -name .git -prune | wc -l) by find"
hyperfine -N --warmup 2 --runs 5 "$probe repos $work/home" "find $work/home -name .git -prune"

echo "folder size: orvald-probe $("$probe" dirsize "$work/project/node_modules") bytes"
hyperfine -N --warmup 2 --runs 5 "$probe dirsize $work/project/node_modules" \
  "du -s -b -l $work/project/node_modules"
