#!/usr/bin/env python3
"""Writes COUNT git repositories under HOME/code, each with COMMITS commits of FILES source files.

    bench/insights/repos.py HOME [COUNT] [COMMITS] [FILES]

The first commit adds every file (Go, Python, TypeScript and C in turns, 40 lines each); each
later commit appends a line to 10 files. Commits are spread over the last 60 days, the newest
an hour ago, by the address each repository's user.email names. Histories are written with
git fast-import, then checked out.
"""
import os
import subprocess
import sys
import time

home = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
commits = int(sys.argv[3]) if len(sys.argv) > 3 else 50
files = int(sys.argv[4]) if len(sys.argv) > 4 else 500
email = "me@example.com"
exts = [".go", ".py", ".ts", ".c"]
now = int(time.time()) - 3600


def data(text):
    raw = text.encode()
    return b"data %d\n%s\n" % (len(raw), raw)


def body(i, extra):
    lines = [f"// file {i} line {n}" for n in range(40)] + [f"// change {k}" for k in range(extra)]
    return "\n".join(lines) + "\n"


for r in range(count):
    repo = os.path.join(home, "code", f"repo{r:03d}")
    os.makedirs(repo)
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null")
    subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True, env=env)
    subprocess.run(["git", "-C", repo, "config", "user.email", email], check=True, env=env)
    extra = [0] * files
    out = []
    for c in range(commits):
        when = now - (commits - 1 - c) * (60 * 86400 // commits)
        out.append(b"commit refs/heads/main\n")
        out.append(b"committer Dev <%s> %d +0000\n" % (email.encode(), when))
        out.append(data(f"change {c}"))
        if c == 0:
            changed = range(files)
        else:
            changed = [(c * 10 + k) % files for k in range(10)]
            for f in changed:
                extra[f] += 1
        for f in changed:
            out.append(b"M 100644 inline src/f%04d%s\n" % (f, exts[f % len(exts)].encode()))
            out.append(data(body(f, extra[f])))
        out.append(b"\n")
    subprocess.run(["git", "-C", repo, "fast-import", "--quiet"], input=b"".join(out),
                   check=True, env=env)
    subprocess.run(["git", "-C", repo, "checkout", "-q", "-f", "main"], check=True, env=env)
