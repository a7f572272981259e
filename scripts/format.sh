#!/usr/bin/env bash
# Formats the C++ sources in place, or with --check reports those that differ from .clang-format. The sources
# are the ones git tracks; in a tree that git does not hold (an unpacked archive), those of the source folders.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || scripts/deps.sh

patterns=('*.h' '*.hpp' '*.cpp' '*.cc')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list=$(git ls-files "${patterns[@]}")
else
    list=$(find bench examples fuzz include sim src tests -type f \
        \( -name "${patterns[0]}" -o -name "${patterns[1]}" -o -name "${patterns[2]}" -o -name "${patterns[3]}" \) |
        LC_ALL=C sort)
fi
mapfile -t files <<<"$list"
# A check that found nothing to check has not passed.
if [ -z "$list" ]; then
    echo "formatting: no C++ sources found" >&2
    exit 1
fi
if [ "${1:-}" = "--check" ]; then
    clang-format --dry-run --Werror "${files[@]}"
    echo "formatting: ${#files[@]} files checked"
else
    clang-format -i "${files[@]}"
fi
