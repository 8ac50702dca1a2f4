#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs bench/startup with what it compares against: installs Flameshot (the other Qt tray program it is
# measured beside; a benchmark's reference, never a dependency of Quillory) and trayer when they are
# missing, and gives both programs a session bus and a tray host, on DISPLAY or on a private Xvfb.
# Usage: bench/startup.sh [build/release]
set -euo pipefail
build=${1:-build/release}
need=()
for tool in flameshot:flameshot trayer:trayer dbus-run-session:dbus-daemon Xvfb:xvfb; do
    command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if [[ ${#need[@]} -gt 0 ]]; then
    echo "installing ${need[*]} for the benchmark" >&2
    if [[ $(id -u) -eq 0 ]]; then apt-get install -y "${need[@]}" >/dev/null; else sudo apt-get install -y "${need[@]}" >/dev/null; fi
fi
if [[ -z "${DISPLAY:-}" ]]; then
    for n in $(seq 150 199); do
        if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then break; fi
    done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    sleep 1
fi
dbus-run-session -- bash -c 'trayer --edge top --align right --widthtype request >/dev/null 2>&1 & tray=$!
    sleep 1; "$0"/bench/startup; status=$?; kill $tray 2>/dev/null; exit $status' "$build"
