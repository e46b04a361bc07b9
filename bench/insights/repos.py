#!/usr/bin/env python3
"""Writes COUNT git repositories under HOME/code, each with COMMITS commits of FILES source files.

    bench/insights/repos.py HOME [COUNT] [COMMITS] [FILES]

The first commit adds every file (Go, Python, TypeScript and C in turns, 40 lines each); each
later commit appends a line to 10 files. Commits are spread over the last 60 days, the newest
an hour ago, by the address each repository's user.email names. Histories are written with
git fast-import, then checked out.

home.py builds its repositories with the helpers below (new_repository, data, fast_import).
"""
import os
import subprocess
import sys
import time

# git's own defaults, whatever the machine's or the user's configuration says.
GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null")


def new_repository(path, email):
    """An empty repository at `path` (branch main) whose own configuration names `email`."""
    os.makedirs(path)
    subprocess.run(["git", "init", "-q", "-b", "main", path], check=True, env=GIT_ENV)
    subprocess.run(["git", "-C", path, "config", "user.email", email], check=True, env=GIT_ENV)


def data(content):
    """A fast-import data command holding `content` (text or bytes)."""
    raw = content.encode() if isinstance(content, str) else content
    return b"data %d\n%s\n" % (len(raw), raw)


def fast_import(path, chunks, branch="main"):
    """Feeds the byte strings `chunks` to git fast-import in `path`, then checks out `branch`."""
    with subprocess.Popen(["git", "-C", path, "fast-import", "--quiet"], stdin=subprocess.PIPE,
                          env=GIT_ENV) as p:
        batch = []
        size = 0
        for chunk in chunks:
            batch.append(chunk)
            size += len(chunk)
            if size > 1 << 20:
                p.stdin.write(b"".join(batch))
                batch, size = [], 0
        p.stdin.write(b"".join(batch))
        p.stdin.close()
        if p.wait() != 0:
            raise SystemExit(f"git fast-import failed in {path}")
    subprocess.run(["git", "-C", path, "checkout", "-q", "-f", branch], check=True, env=GIT_ENV)


def body(i, extra):
    lines = [f"// file {i} line {n}" for n in range(40)] + [f"// change {k}" for k in range(extra)]
    return "\n".join(lines) + "\n"


def history(email, commits, files, now):
    exts = [".go", ".py", ".ts", ".c"]
    extra = [0] * files
    for c in range(commits):
        when = now - (commits - 1 - c) * (60 * 86400 // commits)
        yield b"commit refs/heads/main\n"
        yield b"committer Dev <%s> %d +0000\n" % (email.encode(), when)
        yield data(f"change {c}")
        if c == 0:
            changed = range(files)
        else:
            changed = [(c * 10 + k) % files for k in range(10)]
            for f in changed:
                extra[f] += 1
        for f in changed:
            yield b"M 100644 inline src/f%04d%s\n" % (f, exts[f % len(exts)].encode())
            yield data(body(f, extra[f]))
        yield b"\n"


def main():
    home = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    commits = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    files = int(sys.argv[4]) if len(sys.argv) > 4 else 500
    email = "me@example.com"
    now = int(time.time()) - 3600
    for r in range(count):
        repo = os.path.join(home, "code", f"repo{r:03d}")
        new_repository(repo, email)
        fast_import(repo, history(email, commits, files, now))


if __name__ == "__main__":
    main()
