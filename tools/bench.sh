#!/usr/bin/env bash
# Prints the benchmark figures. Asserts nothing.
set -uo pipefail
cd "$(dirname "$0")/.."
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
bash tools/bench-shell.sh
for extra in tools/bench-*.sh; do
  [ "$extra" = tools/bench-shell.sh ] && continue
  bash "$extra"
done
