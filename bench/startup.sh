#!/usr/bin/env bash
# Start-up of the real program under Xvfb: the time from launch until the main
# window is mapped and viewable, and whether the web engine started (it must
# not: the browser window is not shown at start).
#   bench/startup.sh [path/to/linkgrab] [runs]
# Needs Xvfb and xwininfo (packages xvfb, x11-utils).
set -euo pipefail

binary=${1:-build/app/linkgrab}
runs=${2:-5}
binary=$(readlink -f "$binary")
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || { echo "needs Xvfb and xwininfo" >&2; exit 2; }

# The web engine refuses its sandbox as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

workdir=$(mktemp -d)
program=""
xvfb=""
cleanup() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT
# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -s "$workdir/display" ] && break; sleep 0.05; done
[ -s "$workdir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$workdir/display") QT_QPA_PLATFORM=xcb

# Every process below `parent`, one a line.
descendants() {
    local child
    for child in $(pgrep -P "$1" || true); do
        echo "$child"
        descendants "$child"
    done
}

engine_started=no
total=0
for run in $(seq "$runs"); do
    start=$(date +%s%N)
    (cd "$workdir" && exec "$binary") >/dev/null 2>"$workdir/stderr" &
    program=$!
    mapped=""
    for _ in $(seq 2000); do
        if xwininfo -name Form1 2>/dev/null | grep -q 'Map State: IsViewable'; then
            mapped=$(date +%s%N)
            break
        fi
        sleep 0.005
    done
    [ -n "$mapped" ] || { echo "run $run: the main window never appeared" >&2; cat "$workdir/stderr" >&2; exit 1; }
    ms=$(( (mapped - start) / 1000000 ))
    total=$((total + ms))
    # Give a late start of the engine a chance to show.
    sleep 1
    engine=no
    for pid in $(descendants "$program"); do
        case "$(cat "/proc/$pid/comm" 2>/dev/null)" in QtWebEngine*) engine=yes ;; esac
    done
    [ "$engine" = no ] || engine_started=yes
    peak=$(awk '/VmHWM/ {print $2}' "/proc/$program/status")
    echo "run $run: main window viewable after ${ms} ms; peak memory ${peak} KiB; web engine processes: $engine"
    kill "$program"
    wait "$program" 2>/dev/null || true
    program=""
done
echo "mean: $((total / runs)) ms over $runs runs; web engine started at start-up: $engine_started"
