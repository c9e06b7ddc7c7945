#!/usr/bin/env bash
# Prints the benchmark figures. Asserts nothing.
set -uo pipefail
cd "$(dirname "$0")/.."
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
bash tools/bench-shell.sh
echo; echo "== encrypted store (Chromium)"
npm run --silent bench:storage
echo; echo "== chat list (Chromium)"
npx playwright test -c tools/bench/playwright.bench.config.ts chatList.bench.ts --reporter=line 2>&1 | grep '^chat list'
echo; echo "== message checker (Chromium worker)"
node tools/checker/bench.mjs
echo; echo "== conversation (Chromium, local service)"
npx playwright test -c tools/bench/playwright.conversation.config.ts --reporter=line 2>&1 | grep '^conversation'
