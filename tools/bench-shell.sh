#!/usr/bin/env bash
# Desktop shell figures: cold start to first paint against a bare WebKitGTK window, serving the
# largest document against a raw brotli decode, table size, and the memory of the process tree.
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=${BENCH_ROUNDS:-5}

if [ "${1:-}" = --under-display ]; then
  # Runs a command with the window's data and cache directories inside profile directory $1.
  in_profile() { XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache" "${@:2}"; }
  # Milliseconds until first paint of a program started on a fresh, throw-away profile.
  fresh_paint() { local profile; profile=$(mktemp -d); in_profile "$profile" build/shell/first_paint_probe "$1"; rm -rf "$profile"; }
  median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

  shell_times=(); bare_times=()
  for i in $(seq "$rounds"); do
    shell_times+=("$(fresh_paint build/quorbit)")
    bare_times+=("$(fresh_paint build/shell/bare_window)")
  done
  s=$(median "${shell_times[@]}"); b=$(median "${bare_times[@]}")
  echo "cold start to first paint (median of $rounds): quorbit ${s} ms, bare WebKitGTK window ${b} ms, ratio $(awk -v s="$s" -v b="$b" 'BEGIN {printf "%.2f", s / b}')"

  # An everyday start: the profile exists (first start done). First paint is the logo the style
  # sheet draws; the application's screen covers far more coloured pixels than the logo alone.
  profile=$(mktemp -d)
  paint() { in_profile "$profile" build/shell/first_paint_probe build/quorbit; }
  screen() { PROBE_MIN_SAMPLES=4000 in_profile "$profile" build/shell/first_paint_probe build/quorbit; }
  paint > /dev/null; screen > /dev/null
  paint_times=(); screen_times=()
  for i in $(seq "$rounds"); do
    paint_times+=("$(paint)")
    screen_times+=("$(screen)")
  done
  rm -rf "$profile"
  echo "start with an existing profile (median of $rounds): first paint $(median "${paint_times[@]}") ms, application screen drawn $(median "${screen_times[@]}") ms"

  # Memory: proportional set size of a program and every process it started, 6 s after start.
  tree_pss() {
    local profile pid pids total kb
    profile=$(mktemp -d)
    # Started directly (not through in_profile) so that $! is the program itself.
    XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" "$1" & pid=$!
    sleep 6
    pids="$pid $(pgrep -d ' ' -P "$pid") "
    for p in $(pgrep -P "$pid"); do pids+="$(pgrep -d ' ' -P "$p") "; done
    total=0
    for p in $pids; do
      kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
      total=$((total + ${kb:-0}))
    done
    # Its web process may write caches for a moment after the window is gone.
    kill "$pid"; wait "$pid" 2>/dev/null; sleep 1; rm -rf "$profile"
    echo "$((total / 1024)) MiB in $(echo $pids | wc -w) processes"
  }
  echo "memory after start (PSS of the process tree): quorbit $(tree_pss build/quorbit), bare WebKitGTK window $(tree_pss build/shell/bare_window)"
  exit 0
fi

echo "== desktop shell"
build/shell/serve_bench
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --under-display
