#!/usr/bin/env bash
# ParallelDu against du and gdu on a warm tree: wall time, peak memory and the total.
#
#   bench/du/compare.sh [PROBE_BINARY] [TREE]
#
# PROBE_BINARY defaults to build/release/bin/orvald-probe (run as `orvald-probe du TREE`, which
# prints the total in bytes); TREE defaults to /usr. Builds nothing. Needs hyperfine, gdu and
# GNU time as /usr/bin/time (Debian package "time").
#
# Targets: at least as fast as du, 1.3 x as fast as gdu, peak RSS under 32 MB.
#
# The total must equal the apparent size of the regular files, each hard-linked file once.
# du's apparent size also counts folders and symbolic links (and special files, which are 0),
# so the reference is summed from find, and du's figure minus folders and links is shown as a
# cross-check. Both walk the tree without following links and across mount points, as
# ParallelDu does. Exits 1 when the total does not match.
set -euo pipefail

probe=${1:-build/release/bin/orvald-probe}
tree=${2:-/usr}
for tool in hyperfine gdu du find; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "missing: /usr/bin/time (apt-get install time)" >&2; exit 1; }
[[ -x $probe ]] || { echo "missing probe binary: $probe" >&2; exit 1; }
probe=$(realpath "$probe")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmds=("$probe du $tree" "du -s --apparent-size -B1 $tree" "gdu -n -p -s $tree")
names=("orvald-probe du" "du -s --apparent-size" "gdu -n -p -s")

hyperfine -N --warmup 3 --export-csv "$work/times.csv" "${cmds[@]}" >&2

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
printf '%-24s %12s %10s %12s\n' command "mean ms" "± ms" "peak RSS KB"
for i in 0 1 2; do
  printf '%-24s %12.1f %10.1f %12s\n' "${names[$i]}" \
    "$(awk -v s="${means[$i]}" 'BEGIN { print s * 1000 }')" \
    "$(awk -v s="${sds[$i]}" 'BEGIN { print s * 1000 }')" "${rss[$i]}"
done
echo
awk -v p="${means[0]}" -v d="${means[1]}" -v g="${means[2]}" -v r="${rss[0]}" 'BEGIN {
  printf "speed-up over du:  %.2f x (target >= 1.0) %s\n", d / p, (d / p >= 1.0 ? "ok" : "MISSED")
  printf "speed-up over gdu: %.2f x (target >= 1.3) %s\n", g / p, (g / p >= 1.3 ? "ok" : "MISSED")
  printf "peak RSS:          %.1f MB (target < 32) %s\n", r / 1024,
    (r < 32 * 1024 ? "ok" : "MISSED")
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
