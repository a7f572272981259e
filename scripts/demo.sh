#!/usr/bin/env bash
# Builds the sample host and the simulated camera, then shows the host reaching that camera: it logs in and
# reads its identity, records a few seconds of video to a file that ffplay plays, moves the camera, waits for a
# motion alarm and takes a snapshot. Every step that fails is named, and the demo then exits with 1.
#
# The camera runs inside a network namespace of its own where the machine allows one (127.0.0.21, ports 80 and
# 554, as a real camera has them), else on 127.0.0.1 with ports of its own. Its clock is an hour off.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--inside" ]; then
    scripts/deps.sh
    cmake --preset release >/dev/null
    cmake --build --preset release -j "${XL_JOBS:-$(nproc)}" --target xenolink-host xenolink-sim-onvif xenolink-sim-rtsp
    exec tests/support/netns-run.sh "$0" --inside
fi

bin=build/bin
out=build/demo
mkdir -p "$out"
if [ -n "${XL_NETNS:-}" ]; then
    address=127.0.0.21 http=80 rtsp=554
    camera=onvif://admin@$address
else
    address=127.0.0.1 http=18080 rtsp=18554
    camera=onvif://admin@$address:$http
fi
export XENOLINK_SIM_PASSWORD=demo-secret XENOLINK_PASSWORD=demo-secret

bold='' red='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' red=$'\033[31m' plain=$'\033[0m'; fi
say() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
failed=()
fail() {
    printf '%sFAILED: %s%s\n' "$red" "$1" "$plain"
    failed+=("$1")
}
# Runs the host with a bound on its time; its JSON goes to the file named first and to the screen.
host() {
    local result=$1
    shift
    timeout 60 "$bin/xenolink-host" "$camera" "$@" >"$result" && cat "$result"
}
# Waits until something listens on the port.
await() {
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/$address/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing listens on $address:$1" >&2
    return 1
}

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true' EXIT

say "Making four seconds of test video and a test picture with FFmpeg"
ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25 -t 4 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 0 -g 25 -f h264 "$out/source.h264"
ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360 -frames:v 1 \
    -pix_fmt yuvj420p "$out/source.jpg"

say "Starting the simulated camera at $address (web services on port $http, RTSP on $rtsp)"
"$bin/xenolink-sim-rtsp" --address "$address" --port "$rtsp" --auth digest --user admin \
    --password "$XENOLINK_SIM_PASSWORD" --require onvif-replay \
    --stream /Profile_1_1 --h264 "$out/source.h264" --stream /Profile_1_2 --h264 "$out/source.h264" \
    --stream /recording/Recording_1 --h264 "$out/source.h264" >"$out/sim-rtsp.log" 2>&1 &
pids+=($!)
"$bin/xenolink-sim-onvif" --address "$address" --port "$http" --user admin --clock-offset 3600 \
    --rtsp-port "$rtsp" --snapshot "$out/source.jpg" --motion-every 3 --quiet >"$out/sim-onvif.log" 2>&1 &
pids+=($!)
await "$rtsp"
await "$http"

say "Logging in and reading the camera's identity (xenolink-host $camera get Base)"
if host "$out/base.json" get Base; then
    grep -q '"Manufacturer"' "$out/base.json" || fail "the identity names no maker"
else
    fail "logging in and reading the identity"
fi

say "Recording four seconds of the main stream to $out/live.h264"
rm -f "$out/live.h264"
if host "$out/live.json" live --seconds 4 --out "$out/live.h264"; then
    probe=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 \
        "$out/live.h264" 2>&1 || true)
    echo "ffprobe: $(echo "$probe" | tr '\n' ' ')"
    if echo "$probe" | grep -q '^codec_name=h264' && echo "$probe" | grep -Eq '^nb_read_frames=[1-9]'; then
        echo "play it with: ffplay $out/live.h264"
    else
        fail "the recording does not play"
    fi
else
    fail "recording the live stream"
fi

say "Moving the camera to the right for a second, then stopping it"
if host "$out/move.json" ptz move 0.5 0 0; then
    sleep 1
    host "$out/stop.json" ptz stop || fail "stopping the camera"
else
    fail "moving the camera"
fi

say "Waiting up to eight seconds for a motion alarm"
if host "$out/events.json" events --seconds 8; then
    grep -q '"Code":"VideoMotion"' "$out/events.json" || fail "no motion alarm arrived"
else
    fail "subscribing to the camera's events"
fi

say "Taking a snapshot to $out/snapshot.jpg"
if host "$out/snapshot.json" snapshot --out "$out/snapshot.jpg"; then
    ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out/snapshot.jpg" | grep -q mjpeg ||
        fail "the snapshot is no JPEG picture"
else
    fail "taking a snapshot"
fi

echo
if [ ${#failed[@]} -gt 0 ]; then
    printf '%sThe demo failed at %d step(s):%s\n' "$red" ${#failed[@]} "$plain"
    printf '  - %s\n' "${failed[@]}"
    exit 1
fi
echo "The demo ran through."
