#!/usr/bin/env python3
"""Writes a synthetic tree of git projects for the scan benchmarks.

    bench/scanner/make_tree.py LAYOUT ROOT

LAYOUT is one of:

  projects  56,000 ordinary folders (56 x 10 x 100) holding 400 git projects: 150 JavaScript
            projects with a node_modules of 600 files (60 packages x 10), 100 Rust projects
            with a target folder of 300 files, 150 Go and Python projects with no dependency
            folder; 10 source files each. About 125,000 files.
  compare   50,000 ordinary folders (50 x 10 x 100) holding 300 git projects: 100 JavaScript
            projects with a node_modules of 1,000 files (100 packages x 10), 100 Rust projects
            with a target folder of 200 files, 100 Go and Python projects; 10 source files
            each (compare.sh's tree, which kinds.sh reuses).
  million   1,000 ordinary folders (40 x 25) holding 1,000 git projects: 600 JavaScript
            projects with a node_modules of 1,200 files (120 packages x 10), 300 Rust
            projects with a target folder of 800 files, 100 Go and Python projects; 40 source
            files each. About 1,000,000 files, so that one scan keeps every core busy for
            seconds.

Every project has one commit with fixed dates; node_modules and target are excluded from it,
as a real project's ignore rules would. ROOT must not exist yet; it is written under a
temporary name and renamed at the end, so a tree that is there is whole.
"""

import multiprocessing
import os
import shutil
import subprocess
import sys

LAYOUTS = {
    "compare": dict(shape=(50, 10, 100), js=100, rust=100, other=100, packages=100,
                    target_files=200, sources=10),
    "projects": dict(shape=(56, 10, 100), js=150, rust=100, other=150, packages=60,
                     target_files=300, sources=10),
    "million": dict(shape=(40, 25, 1), js=600, rust=300, other=100, packages=120,
                    target_files=800, sources=40),
}

GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null",
               GIT_AUTHOR_DATE="2024-01-02T03:04:05+01:00",
               GIT_COMMITTER_DATE="2024-01-02T03:04:05+01:00")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def make_project(job):
    proj, kind, i, layout = job
    if kind == "js":
        write(os.path.join(proj, "package.json"), '{"name": "p%d"}\n' % i)
        ext = "js"
        for p in range(layout["packages"]):
            for f in range(10):
                write(os.path.join(proj, "node_modules", f"pkg{p}", f"f{f}.js"),
                      "module.exports = %d;\n" % f)
    elif kind == "rust":
        write(os.path.join(proj, "Cargo.toml"), '[package]\nname = "p%d"\n' % i)
        write(os.path.join(proj, ".gitignore"), "/target\n")
        ext = "rs"
        for f in range(layout["target_files"]):
            write(os.path.join(proj, "target", "debug", "deps", f"lib{f}.rlib"), "x" * 512)
    elif i % 2:
        write(os.path.join(proj, "go.mod"), "module p%d\n" % i)
        ext = "go"
    else:
        write(os.path.join(proj, "requirements.txt"), "requests\n")
        ext = "py"
    for f in range(layout["sources"]):
        write(os.path.join(proj, "src", f"m{f}.{ext}"), "// v %d\nconst v = %d;\n" % (f, f))
    git = ["git", "-C", proj, "-c", "user.email=b@example.com", "-c", "user.name=Bench"]
    subprocess.run(["git", "init", "-q", proj], check=True, env=GIT_ENV)
    with open(os.path.join(proj, ".git", "info", "exclude"), "a") as out:
        out.write("node_modules\ntarget\n")
    subprocess.run(git + ["add", "-A"], check=True, env=GIT_ENV)
    subprocess.run(git + ["commit", "-q", "-m", "init"], check=True, env=GIT_ENV)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in LAYOUTS:
        sys.exit("usage: make_tree.py {%s} ROOT" % ",".join(LAYOUTS))
    layout = LAYOUTS[sys.argv[1]]
    root = sys.argv[2]
    if os.path.exists(root):
        sys.exit(f"{root} exists already")
    partial = root + ".partial"
    shutil.rmtree(partial, ignore_errors=True)

    a_count, b_count, c_count = layout["shape"]
    leaves = []
    for a in range(a_count):
        for b in range(b_count):
            for c in range(c_count):
                leaf = os.path.join(partial, f"a{a}", f"b{b}", f"c{c}")
                os.makedirs(leaf)
                leaves.append(leaf)
    kinds = ["js"] * layout["js"] + ["rust"] * layout["rust"] + ["other"] * layout["other"]
    # Kinds spread evenly over the tree, so that every stretch of the walk meets every kind.
    kinds = [kinds[(i * 7919) % len(kinds)] for i in range(len(kinds))]
    jobs = [(os.path.join(leaves[i * len(leaves) // len(kinds)], f"proj{i}"), kind, i, layout)
            for i, kind in enumerate(kinds)]
    # A few writers, not one per core: the machine is shared.
    with multiprocessing.Pool(4) as pool:
        pool.map(make_project, jobs, chunksize=8)
    os.rename(partial, root)
    files = sum(len(names) for _, _, names in os.walk(root))
    print(f"{root}: {len(leaves)} ordinary folders, {len(kinds)} projects, {files} files")


if __name__ == "__main__":
    main()
