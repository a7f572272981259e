#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each over its seed corpus for a few seconds, so
# that a crash, a leak, a hang or undefined behaviour fails. FUZZ_SECONDS sets the time per target (5 by
# default), XL_JOBS the parallel jobs. Inputs that failed stay in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

seconds=${FUZZ_SECONDS:-5}
jobs=${XL_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

artifacts=build/fuzz/artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

run() {
    local name=${1##*/fuzz_}
    # New inputs go to a scratch corpus; the seeds stay as they are.
    mkdir -p "$work/$name"
    # The targets with simulated devices allocate on their threads during every input, so libFuzzer's leak
    # check would scan the whole heap after each one; their leaks show at the exit's check instead.
    local leaks=1
    case $name in config_* | sip_stack) leaks=0 ;; esac
    if "$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 -close_fd_mask=1 \
        -detect_leaks="$leaks" -artifact_prefix="$artifacts/$name-" "$work/$name" "fuzz/corpus/$name" \
        >"$work/$name.log" 2>&1; then
        echo "-- $name: passed"
    else
        echo "-- $name: FAILED"
        tail -n 60 "$work/$name.log"
        return 1
    fi
}
export -f run
export seconds work artifacts
ls build/fuzz/bin/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run {}'
