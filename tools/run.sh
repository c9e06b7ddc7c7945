#!/usr/bin/env bash
# Starts the local service on loopback and opens the desktop window; closing the window stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
service_pid=""
if [ -x build/quorbit-service ]; then
  if curl -fs -o /dev/null http://127.0.0.1:8000/api-general/utils/v1/health-check/; then
    echo "run: a service already answers on 127.0.0.1:8000; using it"
  else
    build/quorbit-service --web-root build/web --dev-outbox &
    service_pid=$!
    for _ in $(seq 50); do
      curl -fs -o /dev/null http://127.0.0.1:8000/api-general/utils/v1/health-check/ && break
      sleep 0.1
    done
  fi
fi
trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null' EXIT
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting the window under Xvfb"
  xvfb-run -a -s "-screen 0 1280x1024x24" build/quorbit
else
  build/quorbit
fi
