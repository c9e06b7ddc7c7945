#!/usr/bin/env bash
# Desktop shell figures: cold start to first paint against a bare WebKitGTK window, serving the
# largest document against a raw brotli decode, table size, and the memory of the process tree.
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=${BENCH_ROUNDS:-5}

if [ "${1:-}" = --under-display ]; then
  shell_times=(); bare_times=()
  for i in $(seq "$rounds"); do
    profile=$(mktemp -d)
    shell_times+=("$(XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache build/shell/first_paint_probe build/quorbit)")
    rm -rf "$profile"; profile=$(mktemp -d)
    bare_times+=("$(XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache build/shell/first_paint_probe build/shell/bare_window)")
    rm -rf "$profile"
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  s=$(median "${shell_times[@]}"); b=$(median "${bare_times[@]}")
  echo "cold start to first paint (median of $rounds): quorbit ${s} ms, bare WebKitGTK window ${b} ms, ratio $(awk -v s="$s" -v b="$b" 'BEGIN {printf "%.2f", s / b}')"

  # Memory: proportional set size of the shell and every process it started, once the app has booted.
  profile=$(mktemp -d)
  XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache build/quorbit & pid=$!
  sleep 6
  pids="$pid $(pgrep -d ' ' -P "$pid") "
  for p in $(pgrep -P "$pid"); do pids+="$(pgrep -d ' ' -P "$p") "; done
  total=0
  for p in $pids; do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "memory after start (PSS of the process tree, $(echo $pids | wc -w) processes): $((total / 1024)) MiB"
  kill "$pid"; wait "$pid" 2>/dev/null; rm -rf "$profile"
  exit 0
fi

echo "== desktop shell"
build/shell/serve_bench
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --under-display
