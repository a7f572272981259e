#!/usr/bin/env bash
# Builds the release configuration into build/ and runs every test. Extra arguments go to ctest
# (for example: scripts/test.sh -R Signal).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=${XL_JOBS:-$(nproc)}
# The tests spend most of their time waiting on sockets and timers, so they run three to a core.
test_jobs=${XL_TEST_JOBS:-$((jobs * 3))}
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$test_jobs" "$@"
