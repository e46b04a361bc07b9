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
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

[[ -d "$work/root" ]] || python3 - "$work/root" <<'PY'
import os, subprocess, sys
root = sys.argv[1]
leaves = []
for a in range(50):
    for b in range(10):
        for c in range(100):
            leaf = os.path.join(root, f"a{a}", f"b{b}", f"c{c}")
            os.makedirs(leaf)
            leaves.append(leaf)

def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)

kinds = ["js", "rust", "other"]
for i in range(300):
    proj = os.path.join(leaves[i * len(leaves) // 300], f"proj{i}")
    kind = kinds[i % 3]
    if kind == "js":
        write(os.path.join(proj, "package.json"), '{"name": "p%d"}\n' % i)
        for f in range(10):
            write(os.path.join(proj, "src", f"m{f}.js"), "export const v = %d;\n// note\n" % f)
        for p in range(100):
            for f in range(10):
                write(os.path.join(proj, "node_modules", f"pkg{p}", f"f{f}.js"),
                      "module.exports = %d;\n" % f)
    elif kind == "rust":
        write(os.path.join(proj, "Cargo.toml"), '[package]\nname = "p%d"\n' % i)
        write(os.path.join(proj, ".gitignore"), "/target\n")
        for f in range(10):
            write(os.path.join(proj, "src", f"m{f}.rs"), "pub fn f%d() -> u32 { %d }\n" % (f, f))
        for f in range(200):
            write(os.path.join(proj, "target", "debug", "deps", f"lib{f}.rlib"), "x" * 512)
    else:
        if i % 2:
            write(os.path.join(proj, "go.mod"), "module p%d\n" % i)
            ext = "go"
        else:
            write(os.path.join(proj, "requirements.txt"), "requests\n")
            ext = "py"
        for f in range(10):
            write(os.path.join(proj, "src", f"m{f}.{ext}"), "// v %d\n" % f)
    env = dict(os.environ, GIT_AUTHOR_DATE="2024-01-02T03:04:05+01:00",
               GIT_COMMITTER_DATE="2024-01-02T03:04:05+01:00")
    git = ["git", "-C", proj, "-c", "user.email=b@example.com", "-c", "user.name=Bench"]
    subprocess.run(["git", "init", "-q", proj], check=True)
    with open(os.path.join(proj, ".git", "info", "exclude"), "a") as out:
        out.write("node_modules\ntarget\n")
    subprocess.run(git + ["add", "-A"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "init"], check=True, env=env)
print(f"{len(leaves)} folders, 300 projects")
PY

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
