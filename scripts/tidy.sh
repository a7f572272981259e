#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over src/, or over the files given, and fails on any finding.
# It needs build/compile_commands.json, which `cmake --preset release` writes. XL_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
[ -f build/compile_commands.json ] || cmake --preset release >/dev/null
jobs=${XL_JOBS:-4}
# The build passes a warning flag that only g++ knows.
out=$(run-clang-tidy -p build -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option "${@:-src/}" 2>&1) || true
findings=$(printf '%s\n' "$out" | sed 's/\x1b\[[0-9;]*m//g' | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u || true)
if [ -n "$findings" ]; then
    printf '%s\n' "$findings"
    echo "clang-tidy: $(printf '%s\n' "$findings" | wc -l) findings"
    exit 1
fi
echo "clang-tidy: no findings"
