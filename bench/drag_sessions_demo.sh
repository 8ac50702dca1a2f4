#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A scripted wiggle under a private Xvfb: a real Qt drag source is dragged and shaken with xdotool while
# drag_sessions prints what the drag watcher sees. Usage: bench/drag_sessions_demo.sh [build/dev]
set -euo pipefail
build=${1:-build/dev}
for n in $(seq 150 199); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then break; fi
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids=()
cleanup() { kill "${pids[@]}" "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
export DISPLAY=":$n"
sleep 1
"$build/bench/drag_sessions" --seconds 10 &
pids+=($!)
"$build/TestSupport/quillory-test-drag-source" --area 0,0,300,300 --linger 0 \
    --files /tmp/quillory-test-drag.png >/dev/null &
pids+=($!)
sleep 2
# Relative moves go through XTest like a real mouse; absolute ones (`mousemove x y`) warp the pointer, which
# no device reports, so the watcher would not see them.
xdotool mousemove 150 150 mousedown 1
for _ in $(seq 24); do xdotool mousemove_relative 10 0; sleep 0.01; done
for _ in 1 2 3 4; do
    xdotool mousemove_relative 60 0; sleep 0.04
    xdotool mousemove_relative -- -60 0; sleep 0.04
done
xdotool mouseup 1
wait "${pids[0]}"
