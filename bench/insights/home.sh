#!/usr/bin/env bash
# The five insight calls on a developer's home: 95 small repositories and one of 80,000 commits
# over twenty years (home.py), against git's own commands for the same facts.
#
#   bench/insights/home.sh [BIN_DIR]
#
# BIN_DIR (default build/release/bin) holds orvald and insights_call, for example after
# `cmake --build build/release --target orvald insights_call`. Takes about four minutes on two
# cores with a daemon whose calls take seconds: one for the home, the rest for the runs.
#
# The home is written once into a temporary folder (removed at the end). The daemon then runs
# twice, with HOME set to that home and XDG_CACHE_HOME to a folder of this run:
#   first start     the cache folder is empty;
#   after restart   the daemon is stopped and started again on the same cache folder (and run
#                   folder), nothing changed in the home.
# Each time, insights_call times every call once ("first") and then at once again ("again"),
# each with a two-minute deadline: GetProjectStatus, GetProjectStorageUsage, GetContributions,
# GetCodeStatistics, and GetProjectDetail of the large repository. The table gives those four
# times per call in milliseconds, "failed" for a call that failed (its lines above say why),
# the daemon's peak resident memory (VmHWM) and the CPU time it and the programs it ran used
# (user + system, all calls of the run), both at the end of each run ("ended" when the daemon
# was no longer running), and the error lines it logged (the sensor tool's, missing here, not
# counted). The load average printed at the start
# and the end tells whether other work shared the machine: the times are wall-clock times.
#
# Then each call alone, as the first call of a daemon on an empty cache folder (a new one for
# each call): what a call costs when no call before it has read anything.
#
# Then git's own commands for the same facts, one after another in a shell, with git's default
# configuration (GIT_CONFIG_NOSYSTEM=1, GIT_CONFIG_GLOBAL=/dev/null). They do not count source
# lines, which the project status does for each repository's main language.
#
# The system's file cache is warm for every run, since the home was just written: "first" is
# the daemon's first, not the disk's.
set -euo pipefail
started=$(date +%s%N)
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
for program in orvald insights_call; do
  [[ -x "$bin/$program" ]] || { echo "no $bin/$program: build it first" >&2; exit 2; }
done
source "$here/../start_daemon.sh"
daemon_workspace

hz=$(getconf CLK_TCK)
ms_since() { awk -v s="$1" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e6 }'; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "writing the home..."
t=$(date +%s%N)
python3 "$here/home.py" "$work/home" > "$work/large"
read -r large email < "$work/large"
sync
echo "home written in $(ms_since "$t") ms: $(du -sh "$work/home" | cut -f1)," \
  "large repository $large (pack $(du -sh "$large/.git/objects/pack" | cut -f1))"

export XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CACHE_HOME" "$work/run"
failed=0

# run NAME: starts the daemon, times the calls into $work/NAME.calls, records its peak memory,
# CPU time and error lines, and stops it.
run() {
  local name=$1
  : > "$work/run/out"  # start_daemon waits for its line in this file: not last run's
  start_daemon "$bin" "$work/run" "$work/home"
  echo "== $name (daemon $pid, $addr)"
  "$bin/insights_call" "$addr" "$large" | tee "$work/$name.calls" || failed=1
  echo "ended" > "$work/$name.hwm"
  echo "ended" > "$work/$name.cpu"
  if kill -0 "$pid" 2> /dev/null; then
    awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status" > "$work/$name.hwm"
    # utime + stime of the daemon and of the programs it ran and waited for (git, du).
    awk -v hz="$hz" '{printf "%.1f", ($14 + $15 + $16 + $17) / hz}' \
      "/proc/$pid/stat" > "$work/$name.cpu"
    kill -TERM "$pid"
  else
    failed=1
  fi
  wait "$pid" || true
  pid=
  { grep '^ERROR' "$work/run/out" || true; } | { grep -vc 'kelvix' || true; } > "$work/$name.errors"
  grep -o 'service.version=[^ ]*' "$work/run/out" | head -1 > "$work/version" || true
}
run first-start
run after-restart

echo
echo "daemon $(cut -d= -f2 "$work/version"); times in ms"
awk -v hwm_a="$(cat "$work/first-start.hwm")" -v hwm_b="$(cat "$work/after-restart.hwm")" \
    -v cpu_a="$(cat "$work/first-start.cpu")" -v cpu_b="$(cat "$work/after-restart.cpu")" \
    -v err_a="$(cat "$work/first-start.errors")" -v err_b="$(cat "$work/after-restart.errors")" '
  FNR == 1 { run++ }
  {
    if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
    t[$1, run, $2] = ($5 == "failed:") ? "failed" : $3
    if (run == 1 && $2 == "first") figure[$1] = substr($0, index($0, " ms   ") + 6)
  }
  END {
    printf "%-24s %21s %21s\n", "", "first start", "after restart"
    printf "%-24s %10s %10s %10s %10s   %s\n", "call", "first", "again", "first", "again",
           "answer (first start, first call)"
    for (i = 1; i <= n; i++) {
      c = order[i]
      printf "%-24s %10s %10s %10s %10s   %s\n", c, t[c, 1, "first"], t[c, 1, "again"],
             t[c, 2, "first"], t[c, 2, "again"], figure[c]
    }
    printf "%-24s %21s %21s\n", "peak memory (MiB)", hwm_a, hwm_b
    printf "%-24s %21s %21s\n", "CPU time (s)", cpu_a, cpu_b
    printf "%-24s %21s %21s\n", "error lines logged", err_a, err_b
  }' "$work/first-start.calls" "$work/after-restart.calls"

# Each call alone as the first call of a daemon on an empty cache folder: what a call costs
# when no other call has read anything before it.
echo
echo "each call alone, first call on a first start (empty cache folder)"
printf '%-24s %10s %12s\n' "call" "ms" "peak MiB"
for call in GetProjectStatus GetProjectStorageUsage GetContributions GetCodeStatistics \
            GetProjectDetail; do
  export XDG_CACHE_HOME="$work/cache-$call"
  mkdir -p "$XDG_CACHE_HOME"
  : > "$work/run/out"
  start_daemon "$bin" "$work/run" "$work/home"
  "$bin/insights_call" "$addr" "$large" "--only=$call" > "$work/alone.calls" || failed=1
  hwm=$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  awk -v hwm="$hwm" '$2 == "first" { printf "%-24s %10s %12s\n", $1, ($5 == "failed:") ? "failed" : $3, hwm }' \
    "$work/alone.calls"
done

# git's own commands for the same facts.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repos=()
find_repos() {
  mapfile -t repos < <(find "$work/home" -name .git -prune -printf '%h\n' | sort)
  echo "${#repos[@]} repositories"
}
# Status: the last commit, the user's commits on all refs and their dates, the folder's size.
git_status() {
  local repo user n commits=0
  for repo in "${repos[@]}"; do
    git -C "$repo" log -1 --format=%cd > /dev/null
    user=$(git -C "$repo" config --get user.email)
    n=$(git -C "$repo" rev-list --all --count "--author=$user")
    git -C "$repo" log "--author=$user" --format=%cd > /dev/null
    du -sb "$repo" > /dev/null
    commits=$((commits + n))
  done
  echo "$commits commits"
}
# Contributions: the dates of the user's commits in the last year.
git_contributions() {
  local repo user since
  since=$(date -d '1 year ago' +%F)
  for repo in "${repos[@]}"; do
    user=$(git -C "$repo" config --get user.email)
    git -C "$repo" log "--after=$since" "--author=$user" --format=%ad
  done | awk 'END { print NR " contributions" }'
}
# Code statistics: the user's changes by file over the last two weeks.
git_code_statistics() {
  local repo user
  for repo in "${repos[@]}"; do
    user=$(git -C "$repo" config --get user.email)
    git -C "$repo" log "--author=$user" --since=14.days --numstat --format=%H
  done | awk '$1 ~ /^[0-9]+$/ && NF >= 3 { lines += $1 + $2; files++ }
              END { print lines + 0 " lines in " files + 0 " file changes" }'
}
# Project detail of the large repository: last commit, size, tracked files, first commit, the
# dates of the user's commits, the files they changed in the last week.
git_project_detail() {
  local files dates
  git -C "$large" log -1 --format=%ci > /dev/null
  du -sb "$large" > /dev/null
  files=$(git -C "$large" ls-files | wc -l)
  git -C "$large" rev-list --max-parents=0 HEAD | xargs git -C "$large" show -s --format=%ci \
    > /dev/null
  dates=$(git -C "$large" log "--author=$email" --date=short --format=%ad)
  git -C "$large" log --since=7.days "--author=$email" --date=short --format=%ad --name-only \
    > /dev/null
  echo "$files tracked files, $(wc -l <<< "$dates") commits by the user on" \
    "$(sort -u <<< "$dates" | wc -l) days"
}
# reference FUNCTION TITLE: times FUNCTION in a subshell, which then reads its own CPU time and
# that of the programs it waited for.
reference() {
  local t out
  t=$(date +%s%N)
  out=$("$1"; awk -v hz="$hz" '{printf "%.1f", ($14 + $15 + $16 + $17) / hz}' \
    "/proc/$BASHPID/stat")
  printf '%-42s %10s ms %6s s CPU   %s\n' "$2" "$(ms_since "$t")" "${out##*$'\n'}" \
    "${out%$'\n'*}"
}
echo
echo "git's own commands, in a shell ($(git --version)): wall time, CPU time, answer"
find_repos > /dev/null
reference find_repos "find (the repositories under home)"
reference git_status "status (log -1, rev-list, log, du -sb)"
reference git_contributions "contributions (log --after, a year)"
reference git_code_statistics "code statistics (log --numstat, 14 days)"
reference git_project_detail "project detail (large repository)"
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "whole run: $(( ($(date +%s%N) - started) / 1000000000 )) s"
exit "$failed"
