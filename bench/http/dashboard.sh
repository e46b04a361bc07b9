#!/usr/bin/env bash
# The daemon's CPU while the dashboard is open: a headless Chromium (driven by Selenium) holds
# http://ADDR/ open (the Machine view polls every second) on one daemon; a second daemon,
# configured alike (HTTP on), has no browser. Both run at the same time; their CPU is taken
# over the same window. Target: under 2 % of one core with the page open.
#
#   bench/http/dashboard.sh [BIN_DIR] [SECONDS] [SETTLE_SECONDS]
#
# CPU: utime + stime of /proc/PID/stat over SECONDS (default 60) after the page has loaded
# and SETTLE_SECONDS (default 10) more, as a share of one core. The page's requests in that
# window are counted from its Resource Timing entries, and errors on its console are listed.
# Needs chromium, chromium-driver and python3-selenium (Debian's, under /usr/bin/python3).
set -euo pipefail
here=$(dirname "$(realpath "$0")")
bin=$(realpath "${1:-build/release/bin}")
seconds=${2:-60}
settle=${3:-10}
source "$here/daemons.sh"
http_workspace
cpu_sensors "$work/hwmon"
start_orvald "$bin" browser "127.0.0.1:$(free_port)"
start_orvald "$bin" alone "127.0.0.1:$(free_port)"
url="http://${http_of[browser]}/"
echo "command: $0 $bin $seconds $settle"
echo "daemons: with the page open ${http_of[browser]} pid ${pid_of[browser]}, without ${http_of[alone]} pid ${pid_of[alone]}"

# The page holder: opens URL, says "open TITLE", then answers "count" with the page's request
# count so far (JSON) until "quit", and at the end lists the console's errors.
page_script=$(cat <<'EOF'
import json, sys
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
url, profile = sys.argv[1], sys.argv[2]
opts = webdriver.ChromeOptions()
opts.binary_location = "/usr/bin/chromium"
for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
          "--no-first-run", "--window-size=1280,900", "--user-data-dir=" + profile):
    opts.add_argument(a)
opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=opts)
try:
    driver.get(url)
    driver.execute_script("performance.setResourceTimingBufferSize(1000000)")
    print("open", json.dumps(driver.title), flush=True)
    count = """const e = performance.getEntriesByType('resource');
               return {all: e.length, fetch: e.filter(x => x.initiatorType === 'fetch' ||
                                                      x.initiatorType === 'xmlhttprequest').length};"""
    for line in sys.stdin:
        if line.strip() == "count":
            print(json.dumps(driver.execute_script(count)), flush=True)
        elif line.strip() == "quit":
            break
    severe = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
    print("console errors:", len(severe), flush=True)
    for e in severe[:10]:
        print("  ", e.get("message"), flush=True)
finally:
    driver.quit()
EOF
)
mkdir -p "$work/chromium" "$work/browser-home"
coproc PAGE { HOME="$work/browser-home" exec /usr/bin/python3 -c "$page_script" "$url" "$work/chromium" 2> "$work/page.err"; }
page_pid=$PAGE_PID
extra_pids+=("$page_pid")
# Copies: bash closes the coprocess's own descriptors as soon as it ends.
exec {page_in}>&"${PAGE[1]}" {page_out}<&"${PAGE[0]}"
if ! read -r -t 120 opened <&"$page_out"; then
  echo "the browser did not open $url:" >&2
  cat "$work/page.err" >&2
  exit 1
fi
echo "page $url: $opened"
sleep "$settle"

load_before=$(load_now)
echo count >&"$page_in"; read -r requests0 <&"$page_out"
b0=$(cpu_ticks "${pid_of[browser]}"); a0=$(cpu_ticks "${pid_of[alone]}")
sleep "$seconds"
b1=$(cpu_ticks "${pid_of[browser]}"); a1=$(cpu_ticks "${pid_of[alone]}")
echo count >&"$page_in"; read -r requests1 <&"$page_out"
load_after=$(load_now)

hz=$(getconf CLK_TCK)
echo "daemon CPU over $seconds s after a ${settle} s settle; load average before: $load_before, after: $load_after"
awk -v b=$(( b1 - b0 )) -v a=$(( a1 - a0 )) -v hz="$hz" -v s="$seconds" \
    -v r0="$requests0" -v r1="$requests1" 'BEGIN {
  # {"all": N, "fetch": M}
  split(r0, x, /[^0-9]+/); split(r1, y, /[^0-9]+/)
  all = y[2] - x[2]; fetch = y[3] - x[3]
  pb = 100 * b / hz / s; pa = 100 * a / hz / s
  printf "%-22s %12s %8s %22s\n", "", "CPU % core", "ticks", "page requests"
  printf "%-22s %12.3f %8d %12d (%.1f/s, %d fetch)\n", "dashboard open", pb, b, all, all / s, fetch
  printf "%-22s %12.3f %8d\n", "no browser", pa, a
  printf "%-22s %12s\n", "ratio open/no browser", (a > 0 ? sprintf("%.2f", b / a) : "n/a")
  printf "target: under 2 %% of a core with the page open: %s\n", (pb < 2 ? "met" : "NOT met") }'

echo quit >&"$page_in"
while IFS= read -r line <&"$page_out"; do echo "page $line"; done
wait "$page_pid" 2>/dev/null || true
