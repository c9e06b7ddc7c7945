#!/usr/bin/env bash
# Runs every test suite of the project and ends with one line "N passed, N failed" over all of them.
# Exit status is non-zero when anything failed or a suite could not run.
set -uo pipefail
cd "$(dirname "$0")/.."
results=build/test-results
rm -rf "$results"; mkdir -p "$results"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

suite() { echo; echo "=== $1"; }

suite "C++ unit tests (shell, service, tools)"
ctest --test-dir build --output-on-failure --output-junit "$PWD/$results/ctest.xml" -j2 > "$results/ctest.log" 2>&1
tail -n 3 "$results/ctest.log"; grep -E '\*\*\*Failed|Not Run' "$results/ctest.log" | head -20

suite "Type check (TypeScript, strict, all of web/, tests/ and tools)"
if npm run -s typecheck > "$results/typecheck.log" 2>&1; then echo ok; echo 0 > "$results/typecheck.status"
else tail -n 30 "$results/typecheck.log"; echo 1 > "$results/typecheck.status"; fi

suite "Web unit tests"
npx vitest run --reporter=dot --reporter=json --outputFile.json="$results/vitest.json" 2>&1 | tail -n 25

suite "Browser journeys (Chromium)"
PLAYWRIGHT_JSON_OUTPUT_NAME="$results/playwright.json" npx playwright test --reporter=dot,json 2>&1 | grep -v "^{\|^ *\"" | tail -n 25
# the json reporter's file is configured in playwright.config.ts

suite "The desktop window (WebKitWebDriver under Xvfb, loopback-only network)"
window_cmd=(xvfb-run -a -s "-screen 0 1280x1024x24" npx vitest run --config vitest.window.config.ts
            --reporter=dot --reporter=json --outputFile.json="$results/window.json")
if unshare -n true 2>/dev/null; then
  unshare -n bash -c 'ip link set lo up && exec "$@"' _ "${window_cmd[@]}" 2>&1 | tail -n 25
else
  echo "(no network namespace available; running with the machine's network)"
  "${window_cmd[@]}" 2>&1 | tail -n 25
fi

echo
node tools/test-summary.mjs "$results"
