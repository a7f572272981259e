#!/usr/bin/env bash
# Builds the library and the sample host, starts a simulated camera and shows the host reaching it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${XL_JOBS:-$(nproc)}"
echo "The sample host and the simulated devices are not built yet; the demo has nothing to show."
