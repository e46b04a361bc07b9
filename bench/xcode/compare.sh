#!/usr/bin/env bash
# The daemon's ScanXcode call against `du -s -b` of the same item folders (warm cache).
#
#   bench/xcode/compare.sh [BIN_DIR] [RUNS]
#
# A synthetic ~/Library/Developer: 50 simulator devices of 2,000 files each (with a
# device.plist), 20 derived data folders of 1,000 files, 10 archives of 200 files, 4 device
# support versions of 500 files and 3 x 4 dyld cache folders of 100 files. The daemon is a
# release build started once on 127.0.0.1 with HOME there; `orvald-probe call-scan-xcode`
# makes one call. The baseline measures every item folder with one `du -s -b` run.
# Target: ScanXcode no slower than du.
set -euo pipefail
source "$(dirname "$0")/../start_daemon.sh"
daemon_workspace
bin=$(realpath "${1:-build/release/bin}")
runs=${2:-10}

python3 - "$work/home/Library/Developer" <<'PY'
import os, sys
dev = sys.argv[1]
def files(folder, n, size=200):
    for i in range(n):
        d = os.path.join(folder, f"d{i // 100}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"f{i}"), "w") as out:
            out.write("x" * (size + i % 97))
for s in range(50):
    d = os.path.join(dev, "CoreSimulator", "Devices", f"{s:08X}-0000-4000-8000-000000000000")
    files(os.path.join(d, "data"), 2000)
    with open(os.path.join(d, "device.plist"), "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                  f'<key>name</key><string>Phone {s}</string><key>runtime</key>'
                  '<string>com.example.CoreSimulator.SimRuntime.Sim-17-2</string></dict></plist>\n')
for i in range(20):
    files(os.path.join(dev, "Xcode", "DerivedData", f"App{i}-abcdef"), 1000)
for i in range(10):
    files(os.path.join(dev, "Xcode", "Archives", f"2026-12-{i + 1:02}"), 200)
for i in range(4):
    files(os.path.join(dev, "Xcode", "iOS DeviceSupport", f"17.{i} (21A{i})"), 500)
for r in range(3):
    for c in range(4):
        files(os.path.join(dev, "CoreSimulator", "Caches", "dyld", f"23A{r}", f"com.example.sim{c}"), 100)
PY
dev="$work/home/Library/Developer"
items=("$dev"/CoreSimulator/Devices/* "$dev"/Xcode/DerivedData/* "$dev"/Xcode/Archives/*
       "$dev"/Xcode/"iOS DeviceSupport"/* "$dev"/CoreSimulator/Caches/dyld/*/*)
printf '%s\0' "${items[@]}" > "$work/items"
echo "items: ${#items[@]}"

start_daemon "$bin" "$work/run" "$work/home"

"$bin/orvald-probe" call-scan-xcode "$addr"
hyperfine --warmup 2 --runs "$runs" \
  -n "orvald ScanXcode" "'$bin/orvald-probe' call-scan-xcode $addr" \
  -n "du -s -b" "xargs -0 du -s -b < '$work/items' > /dev/null"
