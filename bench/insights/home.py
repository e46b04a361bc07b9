#!/usr/bin/env python3
"""A developer's home for the insight benchmarks: 95 small repositories and one large one under
HOME/code, the same for the same seed and the same moment.

    bench/insights/home.py HOME [--seed N] [--now EPOCH]

Prints the large repository's path and its user.email on standard output. Every repository
names its user in its own configuration (user.email): dana@home.example for the personal ones,
dana.ng@corp.example under code/work and in the large one.

Small repositories (code/NAME, code/work/NAME, code/oss/NAME): 12 to 90 commits each over
one month to five years, 8 to 120 files in the repository's main language, a README and its
build file; some files have names outside ASCII ("résumé.py", "日本語.txt") or with blanks.
Most histories ended long ago; three end today, three yesterday, six in the last week and six
in the two weeks before. The user made most commits of their own projects and few or none of
the ones under code/oss.

The large repository (code/platform, LARGE_COMMITS commits): twenty years of history ending
today, busier on weekdays and in later years; 300 files at first, about 3,000 at the end in
some 60 folders; each commit changes one to five small files, mostly in one folder, and
sometimes adds or removes one. The user joined nine years ago and made about a third of
the commits; some 40 others made the rest. Six topic branches were merged back with merge
commits, and one branch of the user's is not merged.

Histories are written with git fast-import (repos.py's helpers) and checked out; the large
one is then repacked and gets a commit-graph file, as a clone that git's maintenance has run in
has (pack and index about 60 MB). About a minute on two idle cores.
"""
import argparse
import os
import random
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for repos.py
from repos import GIT_ENV, data, fast_import, new_repository  # noqa: E402

PERSONAL = "dana@home.example"
WORK = "dana.ng@corp.example"
USER_NAME = "Dana Ng"
LARGE = os.path.join("code", "platform")
LARGE_COMMITS = 80_000
SMALL_REPOSITORIES = 95
DAY = 86400

OTHER_NAMES = [
    "Alex Kim", "José Müller", "Priya Raman", "Tomás Ortega", "Mei Chen", "Lars Øberg",
    "Fatima Haddad", "Noah Becker", "Yuki Tanaka", "Olga Ivanova", "Samir Patel", "Ana Sousa",
    "Chris Doyle", "Ingrid Berg", "Kwame Mensah", "Lucía Romero", "Ravi Iyer", "Emma Laurent",
    "Jonas Weber", "Sofia Rossi", "Daniel Cohen", "Hana Novak", "Mateo García", "Aisha Bello",
    "Ethan Wright", "Zoë Martin", "Ivan Petrov", "Leila Karimi", "Marco Bianchi", "Nora Lind",
    "Omar Farouk", "Paula Silva", "Quentin Roux", "Rosa Delgado", "Sven Holm", "Tara Singh",
    "Ugo Moretti", "Vera Kuznetsova", "Wen Li", "Xavier Dupont", "Yara Haddad", "Zane Cooper",
]
OFFSETS = ["+0000", "+0100", "+0200", "-0500", "-0800", "+0530", "+0900", "-0300"]

# Per language: extensions, the build file beside it, and the lines files are made of. Files
# draw their lines from one small pool per language, as real code repeats itself.
LANGUAGES = {
    "py": ([".py"], "pyproject.toml",
           ["import os", "import sys", "from typing import Optional", "", "",
            "def {w}_{n}(value):", "    return value + {n}", "class {W}{n}:",
            "    def __init__(self):", "        self.{w} = {n}", "    # {w} {w2}",
            "    if value is None:", "        raise ValueError('{w}')", "    for item in {w}s:",
            "        total += item.{w2}", "    return total"]),
    "go": ([".go"], "go.mod",
           ["package {w}", "import \"fmt\"", "", "", "func {W}{n}(v int) int {{",
            "\treturn v + {n}", "}}", "type {W} struct {{", "\t{W2} string", "\tcount int",
            "// {W} {w2}s the {w}.", "\tif err != nil {{", "\t\treturn err", "\t}}",
            "\tfmt.Println(\"{w}\", {n})"]),
    "ts": ([".ts", ".tsx"], "package.json",
           ["import {{ {w} }} from './{w2}';", "", "", "export function {w}{n}(v: number) {{",
            "  return v + {n};", "}}", "export interface {W} {{", "  {w2}: string;",
            "  count: number;", "// {W} {w2}s the {w}.", "  if (!{w}) {{", "    return null;",
            "  }}", "  const {w2} = await fetch{W}({n});"]),
    "js": ([".js"], "package.json",
           ["const {w} = require('{w2}');", "", "", "function {w}{n}(v) {{", "  return v + {n};",
            "}}", "module.exports = {{ {w}{n} }};", "// {W} {w2}s the {w}.", "  if (!{w}) {{",
            "    return null;", "  }}"]),
    "rs": ([".rs"], "Cargo.toml",
           ["use std::io;", "", "", "pub fn {w}_{n}(v: u32) -> u32 {{", "    v + {n}", "}}",
            "pub struct {W} {{", "    {w2}: String,", "}}", "/// {W} {w2}s the {w}.",
            "    if {w}.is_empty() {{", "        return Err(Error::{W});", "    }}"]),
    "java": ([".java"], "pom.xml",
             ["package com.example.{w};", "import java.util.List;", "", "",
              "public class {W}{n} {{", "    private int {w} = {n};", "}}",
              "    public int {w2}(int v) {{", "        return v + {n};", "    }}",
              "    // {W} {w2}s the {w}."]),
    "c": ([".c", ".h"], "Makefile",
          ["#include <stdio.h>", "#include \"{w}.h\"", "", "", "int {w}_{n}(int v) {{",
           "  return v + {n};", "}}", "struct {w} {{", "  int {w2};", "}};", "/* {W} {w2}s. */",
           "  if ({w} == NULL) {{", "    return -1;", "  }}"]),
    "cpp": ([".cc", ".h"], "CMakeLists.txt",
            ["#include <string>", "#include \"{w}.h\"", "", "", "int {W}{n}(int v) {{",
             "  return v + {n};", "}}", "class {W} {{", " public:", "  int {w2}() const;", "}};",
             "// {W} {w2}s the {w}.", "  if ({w}_.empty()) return {n};"]),
    "swift": ([".swift"], "Package.swift",
              ["import Foundation", "", "", "func {w}{n}(_ v: Int) -> Int {{", "    v + {n}",
               "}}", "struct {W} {{", "    var {w2}: String", "}}", "/// {W} {w2}s the {w}."]),
    "rb": ([".rb"], "Gemfile",
           ["require '{w}'", "", "", "def {w}_{n}(v)", "  v + {n}", "end", "class {W}",
            "  attr_reader :{w2}", "# {W} {w2}s the {w}."]),
    "md": ([".md"], None,
           ["# {W}", "", "", "The {w} {w2}s every {w} it is given.", "- {w}: {n}",
            "See `{w2}` for details."]),
    "yaml": ([".yaml"], None,
             ["{w}:", "  {w2}: {n}", "  enabled: true", "", "# {w} settings"]),
    "css": ([".css"], None, [".{w} {{", "  margin: {n}px;", "}}", "", "/* {w2} */"]),
}
WORDS = ["cache", "index", "route", "token", "user", "order", "batch", "queue", "event",
         "parse", "render", "store", "fetch", "merge", "limit", "scope", "build", "frame"]
SMALL_MAIN = ["py", "py", "py", "go", "go", "ts", "ts", "js", "rs", "java", "c", "cpp",
              "swift", "rb"]
ODD_NAMES = ["résumé.py", "données.json", "naïve_bayes.py", "Übersicht.md", "café.go",
             "日本語.txt", "señal.ts", "Ελληνικά.md", "release notes.md", "my notes (old).txt"]
VERBS = ["Fix", "Add", "Update", "Refactor", "Clean up", "Speed up", "Document", "Test",
         "Handle errors in", "Rename things in", "Simplify"]


def offset_text(seconds):
    sign = "-" if seconds < 0 else "+"
    seconds = abs(seconds)
    return "%s%02d%02d" % (sign, seconds // 3600, seconds // 60 % 60)


class Clock:
    """Today's start in the machine's zone, and that zone's offset, as of `now`."""

    def __init__(self, now):
        self.now = now
        t = time.localtime(now)
        self.midnight = now - (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec)
        self.offset = offset_text(t.tm_gmtoff)

    def on_day(self, rng, days_ago):
        """A moment of working hours `days_ago` days before today, never after now - 60 s."""
        start = self.midnight - days_ago * DAY
        when = start + rng.randint(8 * 3600, 20 * 3600)
        if when > self.now - 60:
            when = rng.randint(start, max(start, self.now - 60))
        return when


def line(rng, pool):
    w, w2 = rng.choice(WORDS), rng.choice(WORDS)
    return rng.choice(pool).format(w=w, w2=w2, W=w.capitalize(), W2=w2.capitalize(),
                                   n=rng.randint(1, 40))


def new_file(rng, lang, lo, hi):
    pool = LANGUAGES[lang][2]
    return [line(rng, pool) for _ in range(rng.randint(lo, hi))]


def edit(rng, lines, lang, cap):
    """Changes a few lines of `lines` in place: replaces, inserts and deletes some."""
    pool = LANGUAGES[lang][2]
    for _ in range(rng.randint(1, 3)):
        if lines:
            lines[rng.randrange(len(lines))] = line(rng, pool)
    at = rng.randint(0, len(lines))
    lines[at:at] = [line(rng, pool) for _ in range(rng.randint(0, 5))]
    if len(lines) > cap or (lines and rng.random() < 0.3):
        at = rng.randrange(len(lines))
        del lines[at:at + rng.randint(1, max(1, len(lines) - cap + 2))]


def lang_of(path):
    for lang, (exts, _, _) in LANGUAGES.items():
        if any(path.endswith(e) for e in exts):
            return lang
    return "md"


def quoted(path):
    """A path as fast-import's M and D commands take it (C-style quotes when needed)."""
    if path.startswith('"') or "\n" in path or "\\" in path:
        return '"' + path.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'
    return path


def commit(ref, who, when, message, files, deleted=(), mark=None, merge=None):
    """A fast-import commit on `ref` by `who` (name, email, offset) at `when`, writing
    `files` (path -> lines) and removing `deleted`."""
    name, email, tz = who
    out = [b"commit %s\n" % ref.encode()]
    if mark is not None:
        out.append(b"mark :%d\n" % mark)
    ident = b"%s <%s> %d %s\n" % (name.encode(), email.encode(), when, tz.encode())
    out += [b"author " + ident, b"committer " + ident, data(message)]
    if merge is not None:
        out.append(b"merge :%d\n" % merge)
    for path in deleted:
        out.append(b"D %s\n" % quoted(path).encode())
    for path, lines in files.items():
        out.append(b"M 100644 inline %s\n" % quoted(path).encode())
        out.append(data("\n".join(lines) + "\n"))
    out.append(b"\n")
    return b"".join(out)


def message(rng, path):
    folder = os.path.dirname(path) or "the top folder"
    text = f"{rng.choice(VERBS)} {os.path.basename(path)} in {folder}"
    if rng.random() < 0.2:
        text += f"\n\nThe {rng.choice(WORDS)} {rng.choice(WORDS)}s no longer {rng.choice(WORDS)}."
    return text


def others(rng, count):
    people = rng.sample(OTHER_NAMES, count)
    return [(p, p.lower().replace(" ", ".").encode("ascii", "ignore").decode() + "@example.org",
             rng.choice(OFFSETS)) for p in people]


# ---- small repositories -------------------------------------------------------------------

def small_plan(rng):
    """(folder, days between its last commit and today, the user's share of its commits) per
    small repository."""
    ends = [0] * 3 + [1] * 3 + [rng.randint(2, 6) for _ in range(6)] + \
        [rng.randint(8, 20) for _ in range(6)]
    ends += [rng.randint(30, 4 * 365) for _ in range(SMALL_REPOSITORIES - len(ends))]
    rng.shuffle(ends)
    folders = ["work"] * 20 + ["oss"] * 8 + [""] * (SMALL_REPOSITORIES - 28)
    rng.shuffle(folders)
    names = set()
    plan = []
    for end, folder in zip(ends, folders):
        name = "-".join(rng.sample(WORDS, 2))
        while name in names:
            name = "-".join(rng.sample(WORDS, 2)) + str(rng.randint(2, 9))
        names.add(name)
        share = rng.choice([0, 0.02, 0.05]) if folder == "oss" else rng.uniform(0.7, 1.0)
        if folder == "oss" and end <= 6:
            share = 0.3  # a fork the user works on now
        plan.append((os.path.join(folder, name), end, share))
    return plan


def small_history(rng, clock, index, end_days_ago, share, email):
    lang = SMALL_MAIN[index % len(SMALL_MAIN)]
    exts, build_file, _ = LANGUAGES[lang]
    files = {}
    for i in range(rng.randint(8, 120)):
        folder = rng.choice(["src", "src", f"src/{rng.choice(WORDS)}", "tests", "docs"])
        ext = ".md" if folder == "docs" else rng.choice(exts)
        files[f"{folder}/{rng.choice(WORDS)}_{i}{ext}"] = None
    files["README.md"] = None
    if build_file:
        files[build_file] = None
    if index % 8 == 0:
        files[ODD_NAMES[0]] = None  # résumé.py
    if index % 5 == 2:
        files["docs/" + ODD_NAMES[(index // 5) % len(ODD_NAMES)]] = None
    for path in files:
        files[path] = new_file(rng, lang_of(path), 5, 60)

    n = rng.randint(12, 90)
    span = rng.randint(30, 5 * 365)
    days = [end_days_ago + span] + [rng.randint(end_days_ago, end_days_ago + span)
                                    for _ in range(n - 2)] + [end_days_ago]
    if end_days_ago <= 1:  # a few commits on the last day: today or yesterday
        days[-3:] = [end_days_ago] * 3
    times = sorted(clock.on_day(rng, d) for d in days)
    user = (USER_NAME, email, clock.offset)
    team = others(rng, rng.randint(1, 6))
    for c, when in enumerate(times):
        recent = c >= n - 3 and end_days_ago <= 6
        who = user if rng.random() < share or (recent and share >= 0.3) else rng.choice(team)
        if c == 0:
            yield commit("refs/heads/main", who, when, "Initial commit", files)
            continue
        changed = {}
        for path in rng.sample(sorted(files), min(len(files), rng.randint(1, 4))):
            edit(rng, files[path], lang_of(path), 80)
            changed[path] = files[path]
        if rng.random() < 0.1:
            path = f"src/{rng.choice(WORDS)}_{len(files)}{rng.choice(exts)}"
            files[path] = changed[path] = new_file(rng, lang, 5, 40)
        yield commit("refs/heads/main", who, when, message(rng, next(iter(changed))), changed)


def write_small(home, rng, clock):
    for index, (folder, end, share) in enumerate(small_plan(rng)):
        email = WORK if folder.startswith("work") else PERSONAL
        path = os.path.join(home, "code", folder)
        new_repository(path, email)
        fast_import(path, small_history(random.Random(rng.random()), clock, index, end, share,
                                        email))


# ---- the large repository -----------------------------------------------------------------

def large_folders(rng):
    """(folder, language) for each of the repository's folders."""
    out = [(f"services/{w}", "go") for w in rng.sample(WORDS, 16)]
    out += [(f"services/{w}/internal", "go") for w in rng.sample(WORDS, 6)]
    out += [(f"libs/{w}", rng.choice(["c", "cpp", "py"])) for w in rng.sample(WORDS, 14)]
    out += [(f"web/{w}", "ts") for w in rng.sample(WORDS, 8)]
    out += [(f"web/{w}/styles", "css") for w in rng.sample(WORDS, 3)]
    out += [(f"tools/{w}", "py") for w in rng.sample(WORDS, 6)]
    out += [(f"docs/{w}", "md") for w in rng.sample(WORDS, 4)]
    out += [(f"deploy/{w}", "yaml") for w in rng.sample(WORDS, 3)]
    return out


def commit_times(rng, clock, count, years=20):
    """`count` sorted moments over `years` years ending today: weekdays count five times as
    much as weekends, and the last year three times as much as the first."""
    ndays = years * 365
    weights = []
    for d in range(ndays):
        days_ago = ndays - 1 - d
        weekday = time.localtime(clock.midnight - days_ago * DAY + 12 * 3600).tm_wday
        weights.append((1 + 2 * d / ndays) * (1 if weekday < 5 else 0.2))
    days = rng.choices(range(ndays), weights=weights, k=count - 3)
    days += [ndays - 1] * 3  # three of today's
    return sorted(clock.on_day(rng, ndays - 1 - d) for d in days)


class Topic:
    """A branch that changes one folder for a while and is then merged into main."""

    def __init__(self, name, first, last, folder, owner):
        self.name, self.first, self.last, self.folder, self.owner = name, first, last, folder, owner
        self.changed = set()
        self.tip = None  # mark of its newest commit


def large_history(rng, clock):
    times = commit_times(rng, clock, LARGE_COMMITS)
    joined = clock.now - 9 * 365 * DAY
    user = (USER_NAME, WORK, clock.offset)
    team = others(rng, len(OTHER_NAMES))
    team_weights = [1 / (k + 1) for k in range(len(team))]
    folders = large_folders(rng)
    language = dict(folders)
    files = {}      # path -> lines
    by_folder = {}  # folder -> paths
    serial = 0

    def add_file(folder):
        nonlocal serial
        serial += 1
        path = f"{folder}/{rng.choice(WORDS)}_{serial}{rng.choice(LANGUAGES[language[folder]][0])}"
        files[path] = new_file(rng, language[folder], 3, 14)
        by_folder.setdefault(folder, []).append(path)
        return path

    for _ in range(300):
        add_file(rng.choice(folders)[0])
    yield commit("refs/heads/main", rng.choice(team), times[0], "Initial import", files)

    starts = sorted(rng.sample(range(LARGE_COMMITS // 2, LARGE_COMMITS - 400), 5))
    topics = []
    for k, first in enumerate(starts + [LARGE_COMMITS - 300]):
        topics.append(Topic(f"topic/{rng.choice(WORDS)}-{k}", first, first + rng.randint(20, 120),
                            rng.choice(folders)[0], user if k % 2 == 0 else rng.choice(team)))
    wip, wip_first, wip_started = "refs/heads/wip/experiment", LARGE_COMMITS - 40, False
    topic = None
    mark = 0
    for c in range(1, LARGE_COMMITS):
        when = times[c]
        if topic is None and topics and c >= topics[0].first:
            topic = topics.pop(0)
        if topic is not None and c > topic.last:
            done, topic = topic, None
            if done.tip is not None:
                who = user if done.owner == user else rng.choice(team)
                yield commit("refs/heads/main", who, when, f"Merge branch '{done.name}'",
                             {p: files[p] for p in sorted(done.changed)}, merge=done.tip)
                continue
        # Where the commit goes and who makes it.
        start = b""
        if topic is not None and rng.random() < 0.4:
            ref, who, folder = f"refs/heads/{topic.name}", topic.owner, topic.folder
            if topic.tip is None:
                start = b"reset %s\nfrom refs/heads/main\n\n" % ref.encode()
        else:
            if c >= wip_first and rng.random() < 0.15:
                ref, who = wip, user
                if not wip_started:
                    wip_started = True
                    start = b"reset %s\nfrom refs/heads/main\n\n" % ref.encode()
            else:
                ref = "refs/heads/main"
                who = user if when >= joined and rng.random() < 0.65 else \
                    rng.choices(team, weights=team_weights)[0]
            folder = rng.choice(folders)[0]
            while (topic is not None and folder == topic.folder) or not by_folder.get(folder):
                folder = rng.choice(folders)[0]
        # What it changes: one to five files of one folder, sometimes a new one or one fewer.
        paths = by_folder.setdefault(folder, [])
        changed, deleted = {}, []
        for _ in range(rng.choices([1, 2, 3, 4, 5], weights=[55, 25, 12, 5, 3])[0]):
            if paths:
                path = rng.choice(paths)
                edit(rng, files[path], lang_of(path), 30)
                changed[path] = files[path]
        if rng.random() < 0.04 or not changed:
            path = add_file(folder)
            changed[path] = files[path]
        if ref == "refs/heads/main" and len(paths) > 3 and rng.random() < 0.004:
            gone = rng.choice(paths)
            if gone not in changed:
                paths.remove(gone)
                del files[gone]
                deleted.append(gone)
        text = message(rng, next(iter(changed)))
        if topic is not None and ref.endswith(topic.name):
            mark += 1
            topic.tip = mark
            topic.changed.update(changed)
            yield start + commit(ref, who, when, text, changed, mark=mark)
        else:
            yield start + commit(ref, who, when, text, changed, deleted)


def write_large(home, rng, clock):
    path = os.path.join(home, LARGE)
    new_repository(path, WORK)
    fast_import(path, large_history(rng, clock))
    # fast-import stores each file version whole or as a delta against whatever blob came
    # just before; a repack finds the deltas against earlier versions of the same file that a
    # clone would have, and halves the blobs.
    for command in (["repack", "-a", "-d", "-f", "-q"], ["commit-graph", "write", "--reachable"]):
        subprocess.run(["git", "-C", path] + command, check=True, env=GIT_ENV)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("home")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--now", type=int, default=int(time.time()))
    args = parser.parse_args()
    clock = Clock(args.now)
    rng = random.Random(args.seed)
    write_small(args.home, random.Random(rng.random()), clock)
    large = write_large(args.home, random.Random(rng.random()), clock)
    print(large, WORK)


if __name__ == "__main__":
    main()
