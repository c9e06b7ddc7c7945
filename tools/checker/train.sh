#!/usr/bin/env bash
# Regenerates the message checker's data: the vocabulary (from the word-list package), the labelled
# corpus, and the trained model. Deterministic: running it twice gives the same files.
#   bash tools/checker/train.sh [extra checker-train options, e.g. --seed 42]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/checker-train

node tools/checker/build-vocabulary.mjs web/nn/vocabulary.json
node tools/checker/make-corpus.mjs build/checker/corpus.json --vocabulary web/nn/vocabulary.json
flock /tmp/heavy.lock bash -c "cmake -S tools/checker -B $build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build $build -j2 --target checker-train"
"$build/checker-train" --corpus build/checker/corpus.json --out web/nn/behavior.json "$@"
