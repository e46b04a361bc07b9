# Sourced by the HTTP benchmarks: several daemons side by side, each in a folder of its own.
source "$(dirname "${BASH_SOURCE[0]}")/../start_daemon.sh"  # country_db, cpu_sensors, load_now

# http_workspace
# Sets `work` to a new temporary folder; at exit every daemon started by start_orvald, and
# every process whose id was added to `extra_pids`, is stopped and the folder removed.
http_workspace() {
  work=$(mktemp -d)
  declare -gA pid_of=() grpc_of=() http_of=()
  extra_pids=()
  trap 'for p in "${extra_pids[@]}" "${pid_of[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}

# free_port
# Prints a loopback TCP port that nothing listens on now.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_orvald BIN_DIR NAME [HTTP_ADDR]
# Starts BIN_DIR/orvald in $work/NAME with a configuration of its own: gRPC on 127.0.0.1 (a
# port the system picks) and, with HTTP_ADDR, the HTTP face on that address; HOME and the
# XDG folders under $work/NAME, the sensor tree of cpu_sensors (call it first) and
# BIN_DIR/kelvix, when built, in its working folder. Waits until the daemon listens (and
# answers over HTTP when asked for) and sets pid_of[NAME], grpc_of[NAME] and http_of[NAME].
# A `launch` variable set for the call goes in front of the program (launch="taskset -c 0,1"
# starts a daemon that sizes itself for those CPUs).
start_orvald() {
  local bin=$1 name=$2 http=${3:-}
  local dir="$work/$name"
  mkdir -p "$dir/run/configs" "$dir/home" "$dir/runtime" "$dir/cache" "$dir/config" "$dir/data"
  chmod 700 "$dir/runtime"
  {
    printf 'server:\n  grpc:\n    addr: 127.0.0.1:0\n    timeout: 1s\n'
    [[ -n "$http" ]] && printf '  http:\n    addr: %s\n' "$http"
    printf 'data:\n  database:\n    driver: sqlite3\n'
  } > "$dir/run/configs/config.yaml"
  country_db "$dir/run"
  # The sensor tool beside the daemon, as `make run` lays them out (else an error every 2 s).
  [[ -x "$bin/kelvix" ]] && cp "$bin/kelvix" "$dir/run/"
  (cd "$dir/run" && HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CACHE_HOME="$dir/cache" \
     XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
     exec ${launch:-} "$bin/orvald" -conf configs > "$dir/out" 2>&1) &
  pid_of[$name]=$!
  local waited=0
  until grep -q 'server listening on' "$dir/out"; do
    sleep 0.05
    if ! kill -0 "${pid_of[$name]}" 2>/dev/null || (( ++waited > 600 )); then
      echo "orvald ($name) did not start:" >&2
      cat "$dir/out" >&2
      exit 1
    fi
  done
  grpc_of[$name]=$(grep -o 'server listening on: [^ ]*' "$dir/out" | head -1 | awk '{print $4}')
  http_of[$name]=$http
  if [[ -n "$http" ]]; then
    waited=0
    until curl -s -o /dev/null "http://$http/v1/monitor/cpu-usage"; do
      sleep 0.05
      if (( ++waited > 200 )); then
        echo "orvald ($name) does not answer on http://$http/ (does this build have server.http?):" >&2
        cat "$dir/out" >&2
        exit 1
      fi
    done
  fi
}

# cpu_ticks PID
# utime + stime of the process (every thread, ended ones included), in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# child_ticks PID
# cutime + cstime: the processes it ran and waited for (the sensor tool), in clock ticks.
child_ticks() { awk '{print $16 + $17}' "/proc/$1/stat"; }

# thread_ns PID
# The time on a CPU of the threads alive now, in nanoseconds (schedstat): finer than the
# ticks, but blind to threads that ended.
thread_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
