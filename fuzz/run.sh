#!/usr/bin/env bash
# Runs libFuzzer targets one after another, each for a set time, and stops at the first
# finding with the path of its reproducer.
#
#   fuzz/run.sh BUILD_DIR SECONDS [NAME...]     (no NAME: every target with a corpus)
#
# BUILD_DIR is a tree configured with -DORVALD_FUZZ=ON whose target fuzz_targets is built.
# Each target starts from a copy of its committed corpus in BUILD_DIR/corpus/<name>, so that
# what a run adds stays out of the checkout; findings go to BUILD_DIR/artifacts/<name>/, the
# run's output to BUILD_DIR/logs/<name>.log. The targets' temporary folders live under
# BUILD_DIR/tmp/<name>, removed after each run, so that a crash leaves nothing in /tmp.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS [NAME...]" >&2
  exit 2
fi
build=$(realpath "$1")
seconds=$2
shift 2
src=$(cd "$(dirname "$0")" && pwd)

if [[ $# -gt 0 ]]; then
  names=("$@")
else
  names=()
  for dir in "$src"/corpus/*/; do names+=("$(basename "$dir")"); done
fi

# The longest input each target is given: about the largest real input of its kind, so that
# the time goes to structure rather than to length.
max_len() {
  case $1 in
    git_date) echo 128 ;;
    hwmon | hid_text | battery | sdkvm_list) echo 2048 ;;
    conf_loader | simulator_plist) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$build/logs"
for name in "${names[@]}"; do
  bin=$build/fuzz/${name}_fuzz
  if [[ ! -x $bin || ! -d $src/corpus/$name ]]; then
    echo "unknown fuzz target: $name (no $bin or no corpus $src/corpus/$name)" >&2
    exit 2
  fi
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  tmp=$build/tmp/$name
  log=$build/logs/$name.log
  mkdir -p "$corpus" "$artifacts" "$tmp"
  cp -n "$src/corpus/$name"/* "$corpus"/

  echo "fuzz $name: ${seconds}s, max_len $(max_len "$name"), log $log"
  status=0
  TMPDIR=$tmp "$bin" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    >"$log" 2>&1 || status=$?
  rm -rf "$tmp"

  if [[ $status -ne 0 ]]; then
    # The report: from the sanitizer's or libFuzzer's first line on.
    awk '/^==[0-9]+==|runtime error|^ERROR: libFuzzer|^SUMMARY/ { on = 1 } on' "$log" | head -n 80
    reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "fuzz $name: FAILED (exit status $status)" >&2
    if [[ -n $reproducer ]]; then
      echo "reproducer: $reproducer" >&2
      echo "replay it:  $bin $reproducer" >&2
    fi
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | tr '\n' ' ' || true
  echo
done
