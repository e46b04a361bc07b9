#!/usr/bin/env bash
# ParallelDu against du and gdu on a warm tree: wall time, peak memory and the total, on every
# core and again with all three under taskset -c 0,1, side by side in one run.
#
#   bench/du/compare.sh [BIN_DIR] [TREE]
#
# BIN_DIR holds the release programs (default build/release/bin; the path of an orvald-probe
# binary is taken too), whose `orvald-probe du TREE` prints the total in bytes; TREE defaults
# to /usr. Builds nothing. Needs hyperfine, gdu, taskset and GNU time as /usr/bin/time (Debian
# package "time"). Prints the times, "gdu ÷ ParallelDu" and "du ÷ ParallelDu" on both core
# sets, the command that repeats this run and the load average before and after.
#
# Targets: at least as fast as du, 1.3 x as fast as gdu, peak RSS under 32 MB (on every core).
#
# The total must equal the apparent size of the regular files, each hard-linked file once.
# du's apparent size also counts folders and symbolic links (and special files, which are 0),
# so the reference is summed from find, and du's figure minus folders and links is shown as a
# cross-check. Both walk the tree without following links and across mount points, as
# ParallelDu does. Exits 1 when the total does not match.
set -euo pipefail

source "$(dirname "$0")/../start_daemon.sh"  # load_now
bin=${1:-build/release/bin}
probe=$bin
[[ -d $bin ]] && probe=$bin/orvald-probe
tree=${2:-/usr}
for tool in hyperfine gdu du find taskset; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "missing: /usr/bin/time (apt-get install time)" >&2; exit 1; }
[[ -x $probe ]] || { echo "missing probe binary: $probe" >&2; exit 1; }
probe=$(realpath "$probe")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmds=("$probe du $tree" "du -s --apparent-size -B1 $tree" "gdu -n -p -s $tree")
names=("orvald-probe du" "du -s --apparent-size" "gdu -n -p -s")
pin="taskset -c 0,1"
echo "command: $0 $(realpath "$bin") $tree"

echo "load average before: $(load_now)"
# Named, so that the CSV's first field holds no comma ("taskset -c 0,1" does).
hyperfine -N --warmup 3 --export-csv "$work/times.csv" \
  -n ParallelDu "${cmds[0]}" -n du "${cmds[1]}" -n gdu "${cmds[2]}" \
  -n "ParallelDu on CPUs 0 and 1" "$pin ${cmds[0]}" -n "du on CPUs 0 and 1" "$pin ${cmds[1]}" \
  -n "gdu on CPUs 0 and 1" "$pin ${cmds[2]}" >&2
echo "load average after: $(load_now)"

# Peak resident memory of one more (warm) run each, in KiB.
rss=()
for cmd in "${cmds[@]}"; do
  # shellcheck disable=SC2086  # the commands are split on blanks on purpose
  /usr/bin/time -f %M -o "$work/rss" $cmd > /dev/null
  rss+=("$(cat "$work/rss")")
done

# mawk prints %d in 32 bits; %.0f is exact up to 2^53 bytes.
ours=$("$probe" du "$tree")
reference=$(find "$tree" -type f -printf '%n %D:%i %s\n' |
  awk '$1 == 1 { t += $3; next } !seen[$2]++ { t += $3 } END { printf "%.0f\n", t }')
du_total=$(du -s --apparent-size -B1 "$tree" | cut -f1)
not_files=$(find "$tree" \( -type d -o -type l \) -printf '%s\n' |
  awk '{ t += $1 } END { printf "%.0f\n", t }')
du_files=$((du_total - not_files))

# CSV: command,mean,stddev,median,user,system,min,max (seconds).
mapfile -t means < <(awk -F, 'NR > 1 { print $2 }' "$work/times.csv")
mapfile -t sds < <(awk -F, 'NR > 1 { print $3 }' "$work/times.csv")

echo
printf '%-24s %12s %10s %12s %16s %10s\n' command "mean ms" "± ms" "peak RSS KB" \
  "taskset 0,1 ms" "± ms"
for i in 0 1 2; do
  printf '%-24s %12.1f %10.1f %12s %16.1f %10.1f\n' "${names[$i]}" \
    "$(awk -v s="${means[$i]}" 'BEGIN { print s * 1000 }')" \
    "$(awk -v s="${sds[$i]}" 'BEGIN { print s * 1000 }')" "${rss[$i]}" \
    "$(awk -v s="${means[$((i + 3))]}" 'BEGIN { print s * 1000 }')" \
    "$(awk -v s="${sds[$((i + 3))]}" 'BEGIN { print s * 1000 }')"
done
echo
# The labels are written out: awk may count the bytes of "÷", not its characters.
awk -v p="${means[0]}" -v d="${means[1]}" -v g="${means[2]}" -v r="${rss[0]}" \
    -v p2="${means[3]}" -v d2="${means[4]}" -v g2="${means[5]}" -v cores="$(nproc)" 'BEGIN {
  printf "%28s %12s %12s\n", "", "every core", "taskset 0,1"
  printf "du ÷ ParallelDu              %10.2f x %10.2f x  (target >= 1.0 on %d cores) %s\n",
    d / p, d2 / p2, cores, (d / p >= 1.0 ? "met" : "MISSED")
  printf "gdu ÷ ParallelDu             %10.2f x %10.2f x  (target >= 1.3 on %d cores) %s\n",
    g / p, g2 / p2, cores, (g / p >= 1.3 ? "met" : "MISSED")
  printf "ParallelDu peak RSS:         %.1f MB (target < 32) %s\n", r / 1024,
    (r < 32 * 1024 ? "met" : "MISSED")
}'
echo
printf '%-44s %16s\n' "total of $tree" bytes
printf '%-44s %16s\n' "orvald-probe du" "$ours"
printf '%-44s %16s\n' "regular files, hard links once (find)" "$reference"
printf '%-44s %16s\n' "du apparent size" "$du_total"
printf '%-44s %16s\n' "du minus folders and symbolic links" "$du_files"
if [[ $ours != "$reference" ]]; then
  echo "total MISMATCH: orvald-probe $ours, find $reference" >&2
  exit 1
fi
echo "totals agree"
