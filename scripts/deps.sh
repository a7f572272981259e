#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing and the source checks need, where they are missing.
# With --library, only those that building the library alone needs (cmake --preset library).
set -euo pipefail

library=(build-essential cmake ninja-build pkg-config
    libjsoncpp-dev libtinyxml-dev libtinyxml2-dev libssl-dev libosip2-dev uuid-dev)

packages=(
    # the build: g++, CMake with Ninja, the shared compiler cache
    build-essential cmake ninja-build ccache pkg-config
    # the source checks (scripts/format.sh, scripts/tidy.sh), which list the sources with git and rewrite the
    # compile commands with Python
    clang-format clang-tidy git python3
    # the fuzz preset: clang, its libFuzzer and sanitizer runtimes, and llvm-symbolizer for readable reports
    clang libclang-rt-dev llvm
    # the tests' network namespaces (tests/support/netns-run.sh): ip, unshare
    iproute2 util-linux
    # the libraries
    libjsoncpp-dev libtinyxml-dev libtinyxml2-dev libssl-dev libosip2-dev uuid-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # independent peers and content for the tests and the demo: FFmpeg (ffmpeg, ffprobe, libx264), SIPp,
    # GStreamer's RTSP server with the demuxers, parsers and payloaders of its launch lines
    ffmpeg sip-tester libgstrtspserver-1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-plugins-bad
)

[ "${1:-}" = "--library" ] && packages=("${library[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
