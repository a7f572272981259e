#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over src/, or over the files given, and fails on any finding.
# It needs build/compile_commands.json, which `cmake --preset release` writes. XL_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
[ -f build/compile_commands.json ] || cmake --preset release >/dev/null
jobs=${XL_JOBS:-4}

# clang-tidy gets the build's compile commands with what only g++ can read taken out: the runtime's
# -fno-gnu-unique, and the header that the tests start from, which g++ precompiled and clang would find beside its
# text and fail to read (the text is copied to where no precompiled file lies).
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
python3 - build/compile_commands.json "$db" <<'EOF'
import json, os, re, shutil, sys
commands, db = json.load(open(sys.argv[1])), sys.argv[2]
copies = {}
def copy(match):
    header = match.group(2)
    if header not in copies:
        copies[header] = os.path.join(db, str(len(copies)), "cmake_pch.hxx")
        os.makedirs(os.path.dirname(copies[header]))
        shutil.copyfile(header, copies[header])
    return match.group(1) + copies[header]
for entry in commands:
    command = re.sub(r"(-include )(\S+/cmake_pch\.hxx)(?=\s)", copy, entry["command"])
    entry["command"] = command.replace(" -fno-gnu-unique ", " ")
json.dump(commands, open(os.path.join(db, "compile_commands.json"), "w"), indent=1)
EOF

# The build passes a warning flag that only g++ knows.
out=$(run-clang-tidy -p "$db" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option "${@:-src/}" 2>&1) || true
# A file that clang could not parse at all is a finding too, though its error may name no line.
findings=$(printf '%s\n' "$out" | sed 's/\x1b\[[0-9;]*m//g' |
    grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):|^Error while processing' | sort -u || true)
if [ -n "$findings" ]; then
    printf '%s\n' "$findings"
    echo "clang-tidy: $(printf '%s\n' "$findings" | wc -l) findings"
    exit 1
fi
echo "clang-tidy: no findings"
