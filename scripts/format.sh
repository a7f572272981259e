#!/usr/bin/env bash
# Formats the C++ sources in place, or with --check reports those that differ from .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || scripts/deps.sh

mapfile -t files < <(git ls-files '*.h' '*.hpp' '*.cpp' '*.cc')
[ ${#files[@]} -eq 0 ] && exit 0
if [ "${1:-}" = "--check" ]; then
    clang-format --dry-run --Werror "${files[@]}"
    echo "formatting: ${#files[@]} files checked"
else
    clang-format -i "${files[@]}"
fi
