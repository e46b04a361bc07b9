#!/usr/bin/env bash
# Checks a built orvald package: its control data and contents, the user unit
# (systemd-analyze verify), the manual pages (groff, man) and shell completions (bash, zsh,
# fish), and that the unpacked daemon starts from the package's own layout on a temporary HOME
# and answers the health check and a Monitor call through the packaged orvalctl.
#
#   packaging/check_package.sh build/orvald_0.3.3_amd64.deb
set -euo pipefail

deb=${1:?usage: check_package.sh PACKAGE.deb}
fail() { echo "check_package: $*" >&2; exit 1; }

info=$(dpkg-deb --info "$deb")
grep -q '^ Package: orvald$' <<<"$info" || fail "no Package: orvald in the control data"
grep -q '^ Architecture: amd64$' <<<"$info" || fail "not an amd64 package"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
[ -n "$depends" ] || fail "no Depends line"
# From the shared libraries (shlibdeps), and the programs the daemon runs.
for lib in libgrpc++ libprotobuf libgit2 libsqlite3 libmaxminddb libyaml-cpp libcurl git; do
  grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles 2>/dev/null | grep -qx /etc/orvald/config.yaml ||
  fail "the configuration is not a conffile"

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/orvald ./usr/bin/kelvix ./usr/bin/thermdump ./usr/bin/orvalctl \
            ./etc/orvald/config.yaml ./usr/share/orvald/GeoLite2-Country.mmdb \
            ./usr/lib/systemd/user/orvald.service ./usr/share/doc/orvald/README.md \
            ./usr/share/man/man1/orvald.1.gz ./usr/share/man/man1/orvalctl.1.gz \
            ./usr/share/bash-completion/completions/orvalctl \
            ./usr/share/zsh/vendor-completions/_orvalctl \
            ./usr/share/fish/vendor_completions.d/orvalctl.fish; do
  grep -qx -- "$path" <<<"$contents" || fail "missing $path"
done

root=$(mktemp -d)
daemon=
cleanup() {
  if [ -n "$daemon" ]; then kill -KILL "$daemon" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root/pkg"

unit="$root/pkg/usr/lib/systemd/user/orvald.service"
grep -qx 'ExecStart=/usr/bin/orvald -conf /etc/orvald' "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
grep -qx 'WorkingDirectory=/usr/share/orvald' "$unit" || fail "WorkingDirectory: $(grep WorkingDirectory "$unit")"
grep -qx 'Restart=on-failure' "$unit" || fail "no Restart=on-failure"
# systemd-analyze verifies a unit where it runs: a copy whose paths lead into the unpacked
# package lets it check that the program is there too. It only warns about unknown keys and
# bad values, so any word from it is a failure.
sed -e "s#=/usr/#=$root/pkg/usr/#g" -e "s# /etc/# $root/pkg/etc/#g" "$unit" > "$root/orvald.service"
verdict=$(systemd-analyze verify "$root/orvald.service" 2>&1) || fail "systemd-analyze verify: $verdict"
[ -z "$verdict" ] || fail "systemd-analyze verify: $verdict"

# The manual pages render without a warning, and man's index reads their NAME lines.
for page in orvald orvalctl; do
  file="$root/pkg/usr/share/man/man1/$page.1.gz"
  warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff $page.1: $warnings"
  [ -z "$warnings" ] || fail "groff $page.1: $warnings"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || fail "man $page.1: $warnings"
  [ -z "$warnings" ] || fail "man $page.1: $warnings"
  lexgrog "$file" >/dev/null || fail "no NAME line in $page.1"
done
# The completions are what the packaged orvalctl makes, and each shell loads its own.
bash_script="$root/pkg/usr/share/bash-completion/completions/orvalctl"
zsh_script="$root/pkg/usr/share/zsh/vendor-completions/_orvalctl"
fish_script="$root/pkg/usr/share/fish/vendor_completions.d/orvalctl.fish"
for shell in bash zsh fish; do
  script="${shell}_script"
  "$root/pkg/usr/bin/orvalctl" completion "$shell" | cmp -s - "${!script}" ||
    fail "the $shell completion differs from what orvalctl completion $shell prints"
done
out=$(bash --norc --noprofile -c 'source "$1" && complete -p orvalctl' _ "$bash_script" 2>&1) ||
  fail "bash: $out"
out=$(HOME="$root" zsh -f -c 'fpath=("${1:h}" $fpath); autoload -Uz compinit; compinit -u -D
  print -r -- $_comps[orvalctl]' _ "$zsh_script" 2>&1)
[ "$out" = _orvalctl ] || fail "zsh does not find the completion: $out"
out=$(HOME="$root" fish --no-config -c 'source $argv[1]; and complete -C "orvalctl sc"' \
  "$fish_script" 2>&1) || fail "fish: $out"
grep -q '^scan' <<<"$out" || fail "fish does not complete orvalctl sc: $out"

# The daemon from the unpacked layout: working folder and kelvix as the unit has them, the
# packaged configuration as it is, so the daemon's own socket in a runtime folder of ours;
# orvalctl must find it there without being told.
mkdir -p "$root/home" "$root/run"
chmod 700 "$root/run"
export XDG_RUNTIME_DIR="$root/run"
(cd "$root/pkg/usr/share/orvald" && HOME="$root/home" exec "$root/pkg/usr/bin/orvald" \
   -conf "$root/pkg/etc/orvald" > "$root/out" 2> "$root/err") &
daemon=$!
addr=
for _ in $(seq 100); do
  addr=$(sed -n 's/.*\[gRPC\] server listening on: \([^ ]*\).*/\1/p' "$root/out" | head -n 1)
  [ -n "$addr" ] && break
  kill -0 "$daemon" 2>/dev/null || fail "the daemon ended at start: $(cat "$root/err")"
  sleep 0.1
done
[ -n "$addr" ] || fail "the daemon never listened: $(cat "$root/err")"
[ "$addr" = "$root/run/orvald/orvald.sock" ] || fail "the daemon listened on $addr"
[ "$(stat -c %a "$root/run/orvald")" = 700 ] || fail "the socket's folder is not 0700"
[ "$(stat -c %a "$addr")" = 600 ] || fail "the socket is not 0600"
HOME="$root/home" "$root/pkg/usr/bin/orvalctl" monitor --json > "$root/monitor.json" ||
  fail "orvalctl monitor failed: $(cat "$root/monitor.json")"
grep -q '"GetCPUUsage"' "$root/monitor.json" || fail "no CPU usage in $(cat "$root/monitor.json")"
# The dashboard on the packaged configuration's loopback port, with its chart library built in.
grep -q '\[HTTP\] server listening on: 127.0.0.1:50052' "$root/out" ||
  fail "no HTTP server on 127.0.0.1:50052: $(cat "$root/out" "$root/err")"
curl -fsS http://127.0.0.1:50052/ | grep -q '<html' || fail "the dashboard does not answer"
curl -fsS -o /dev/null http://127.0.0.1:50052/assets/uPlot.iife.min.js ||
  fail "the dashboard's chart library is missing"
kill -TERM "$daemon"
status=0
wait "$daemon" || status=$?
daemon=
[ "$status" -eq 0 ] || fail "the daemon exited with $status on SIGTERM: $(cat "$root/err")"
[ ! -e "$addr" ] || fail "the socket outlived the daemon"
echo "check_package: $deb is sound"
