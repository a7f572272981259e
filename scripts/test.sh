#!/usr/bin/env bash
# Builds the release configuration into build/ and runs every test. Extra arguments go to ctest
# (for example: scripts/test.sh -R Signal).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=${XL_JOBS:-$(nproc)}
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" "$@"
