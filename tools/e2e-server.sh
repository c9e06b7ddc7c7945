#!/usr/bin/env bash
# The server behind the browser tests: the local service with a fresh data directory and the dev
# outbox, serving the web build. Until the service is built, a static preview stands in.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${E2E_DATA_DIR:-build/e2e-data}
rm -rf "$data"; mkdir -p "$data"
if [ -x build/quorbit-service ]; then
  # Journeys that need invitation codes store their own with --create-invitation in "$data".
  # Every journey signs its users in from this one address: lift the per-client code limit.
  exec build/quorbit-service --port 8000 --data-dir "$data" --web-root build/web --dev-outbox --code-sends-per-client 1000
fi
exec npx vite preview --host 127.0.0.1 --port 8000 --strictPort
