#!/usr/bin/env bash
# The project status calls over 100 repositories of 50 commits and 500 files each, under a
# temporary HOME, against a shell that runs the same per-repository git commands and du -sb
# one after another.
#
#   bench/insights/status.sh [BIN_DIR] [REPOSITORIES]
#
# Prints the time of each call, each made twice in a row (GetProjectStatus cold, then warm
# within the cache's minute; GetProjectStorageUsage, GetContributions, GetCodeStatistics), the
# shell's time, and the daemon's peak resident memory. home.sh runs the same calls on a larger,
# more varied home.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
count=${2:-100}
source "$here/../start_daemon.sh"
daemon_workspace
echo "writing $count repositories..."
python3 "$here/repos.py" "$work/home" "$count"
sync

start_daemon "$bin" "$work/run" "$work/home"
"$bin/insights_call" "$addr"
echo "daemon peak resident memory: $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
shell() {
  for repo in "$work"/home/code/*; do
    git -C "$repo" log -1 --format=%cd > /dev/null 2>&1
    email=$(git -C "$repo" config --get user.email)
    git -C "$repo" rev-list --all --count "--author=$email" > /dev/null
    git -C "$repo" log "--author=$email" --format=%cd > /dev/null
    du -sb "$repo" > /dev/null
  done
}
start=$(date +%s.%N)
shell
end=$(date +%s.%N)
printf 'shell baseline (git commands and du -sb, one after another): %.1f ms\n' \
  "$(echo "($end - $start) * 1000" | bc)"
