#!/usr/bin/env bash
# Checks a built orvald package: its control data and contents, the user unit
# (systemd-analyze verify), the manual pages (groff, man) and shell completions (bash, zsh,
# fish), and that the unpacked daemon, started as the unit starts it from the package's own
# layout on a temporary HOME, with dpkg's and an editor's leftovers beside its configuration,
# tells the service manager it is ready and then answers the Monitor calls through the
# packaged orvalctl at once.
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
listener=
cleanup() {
  if [ -n "$daemon" ]; then kill -KILL "$daemon" 2>/dev/null || true; fi
  if [ -n "$listener" ]; then kill -KILL "$listener" 2>/dev/null || true; wait "$listener" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root/pkg"

unit="$root/pkg/usr/lib/systemd/user/orvald.service"
grep -qx 'ExecStart=/usr/bin/orvald -conf /etc/orvald/config.yaml' "$unit" ||
  fail "ExecStart: $(grep ExecStart "$unit")"
grep -qx 'Type=notify' "$unit" || fail "the unit is not Type=notify: $(grep Type= "$unit")"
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

# The daemon from the unpacked layout, as the unit runs it (the copy's ExecStart, working
# folder and kelvix as the unit has them), the packaged configuration as it is, so the
# daemon's own socket in a runtime folder of ours; orvalctl must find it there without being
# told. Beside the configuration lie what an upgrade and an editor leave, which the daemon
# must not read. It is told to notify a socket of ours, as systemd does for Type=notify.
mkdir -p "$root/home" "$root/run"
chmod 700 "$root/run"
export XDG_RUNTIME_DIR="$root/run"
printf 'format: [damaged\n' > "$root/pkg/etc/orvald/config.yaml.dpkg-old"
cp "$root/pkg/etc/orvald/config.yaml" "$root/pkg/etc/orvald/config.yaml~"
read -r -a exec_start <<<"$(sed -n 's/^ExecStart=//p' "$root/orvald.service")"
python3 -u -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
print("bound")
while True:
    print(s.recv(4096).decode())
' "$root/notify" > "$root/notified" &
listener=$!
for _ in $(seq 100); do grep -q bound "$root/notified" && break; sleep 0.1; done
(cd "$root/pkg/usr/share/orvald" && HOME="$root/home" NOTIFY_SOCKET="$root/notify" \
   exec "${exec_start[@]}" > "$root/out" 2> "$root/err") &
daemon=$!
for _ in $(seq 300); do
  grep -qx 'READY=1' "$root/notified" && break
  kill -0 "$daemon" 2>/dev/null || fail "the daemon ended at start: $(cat "$root/err")"
  sleep 0.1
done
grep -qx 'READY=1' "$root/notified" || fail "the daemon never said READY=1: $(cat "$root/err")"
addr=$(sed -n 's/.*\[gRPC\] server listening on: \([^ ]*\).*/\1/p' "$root/out" | head -n 1)
[ "$addr" = "$root/run/orvald/orvald.sock" ] || fail "the daemon listened on $addr"
[ "$(stat -c %a "$root/run/orvald")" = 700 ] || fail "the socket's folder is not 0700"
[ "$(stat -c %a "$addr")" = 600 ] || fail "the socket is not 0600"
HOME="$root/home" "$root/pkg/usr/bin/orvalctl" monitor --json > "$root/monitor.json" ||
  fail "orvalctl monitor failed: $(cat "$root/monitor.json")"
# Ready means answering: the figures that need samples are there from the first call.
for method in GetCPUUsage GetMemoryUsage GetNetworkSpeed; do
  python3 -c 'import json, sys; a = json.load(open(sys.argv[1]))[sys.argv[2]]; sys.exit("error" in a)' \
    "$root/monitor.json" "$method" || fail "no $method in $(cat "$root/monitor.json")"
done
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
for _ in $(seq 100); do grep -qx 'STOPPING=1' "$root/notified" && break; sleep 0.1; done
grep -qx 'STOPPING=1' "$root/notified" || fail "the daemon never said STOPPING=1"
[ ! -e "$addr" ] || fail "the socket outlived the daemon"
echo "check_package: $deb is sound"
