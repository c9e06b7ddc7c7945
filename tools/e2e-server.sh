#!/usr/bin/env bash
# The server behind the browser tests: the local service with a fresh data directory and the dev
# outbox, serving the web build. Until the service is built, a static preview stands in.
set -euo pipefail
cd "$(dirname "$0")/.."
data=build/e2e-data
rm -rf "$data"; mkdir -p "$data"
if [ -x build/quorbit-service ]; then
  # A known invitation code for the registration journeys (names shorter than 3 characters).
  build/quorbit-service --data-dir "$data" --create-invitation "${E2E_INVITATION_CODE:-E2E-INVITE}" >/dev/null
  exec build/quorbit-service --port 8000 --data-dir "$data" --web-root build/web --dev-outbox
fi
exec npx vite preview --host 127.0.0.1 --port 8000 --strictPort
