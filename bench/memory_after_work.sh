#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Memory after work: the application (quillory-island-harness: the program below its shell, with its app
# state, island, staging and engines) runs a heavy session: a 12 MP cut-out, a video to GIF, 200 photos and a
# 12-page PDF compressed, each dropped as a user would. Once every card has ended it waits 70 s (the
# engine worker ends itself after 60 s without work) and prints the application's resident memory, with
# the peak of the application and of the worker, and where the application's memory lies (anonymous
# memory, libraries, the largest mappings). Target: <= 45 MiB 70 s after the work.
# Usage: bench/memory_after_work.sh [build/release]
set -euo pipefail
build=${1:-build/release}
harness="$build/App/Island/quillory-island-harness"
[[ -x "$harness" ]] || { echo "no $harness: build the preset first (scripts/build release)" >&2; exit 1; }
work=$(mktemp -d /tmp/quillory-memory-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/home/.config/quillory" "$work/home/run"
chmod 700 "$work/home/run"
echo '{"hasCompletedOnboarding":true}' > "$work/home/.config/quillory/preferences.v1.json"

echo "making the files in $work/in ..."
ffmpeg -loglevel error -f lavfi -i testsrc2=size=4000x3000 -frames:v 1 -q:v 2 "$work/in/portrait.jpg"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=6 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$work/in/clip.mp4"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=2000x1500 -frames:v 1 -q:v 3 "$work/in/photo.jpg"
photos=()
for i in $(seq 1 200); do
    cp "$work/in/photo.jpg" "$work/in/photo-$i.jpg"
    photos+=("$work/in/photo-$i.jpg")
done
viewjpeg=$(ls /usr/share/ghostscript/*/lib/viewjpeg.ps | head -1)
pages=""
for i in $(seq 1 12); do pages+="($work/in/photo.jpg) viewJPEG showpage "; done
gs -q -dSAFER --permit-file-read="$work/in/photo.jpg" -sDEVICE=pdfwrite -o "$work/in/scan.pdf" "$viewjpeg" -c "$pages"

rss() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status" 2>/dev/null || echo "-"; }
hwm() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status" 2>/dev/null || echo "-"; }
worker_of() { pgrep -P "$1" -f quillory-engine-worker || true; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_RUNTIME_DIR="$work/home/run" QT_QPA_PLATFORM=offscreen QUILLORY_PLATFORM=null
coproc HARNESS { exec "$harness" --lifetime 1800; }
pid=$HARNESS_PID
ended=0
# Reads the harness's lines until `count` cards have ended (or it is ready, for count 0).
wait_for() {
    local want=$1 line
    while IFS= read -r -u "${HARNESS[0]}" line; do
        if [[ $want -eq 0 && $line == ready* ]]; then return 0; fi
        if [[ $line =~ ^card\ [^\ ]+\ (done|failed|cancelled) ]]; then
            ended=$((ended + 1))
            echo "  ${line:0:100}"
            if [[ $ended -ge $want ]]; then return 0; fi
        fi
    done
    echo "the harness ended early" >&2
    exit 1
}
wait_for 0
sleep 3
before=$(rss "$pid")
started=$(date +%s.%N)
drop() { echo "drop $1 $2" >&"${HARNESS[1]}"; }
drop cutout "$work/in/portrait.jpg"
wait_for 1
drop compress:videoToGIF "$work/in/clip.mp4"
wait_for 2
drop compress:imageSmart "$(IFS='|'; echo "${photos[*]}")"
wait_for 3
drop compress:pdfScreen144DPI "$work/in/scan.pdf"
wait_for 4
seconds=$(echo "$(date +%s.%N) - $started" | bc)
worker=$(worker_of "$pid")
worker_peak=$([[ -n $worker ]] && hwm "$worker" || echo "-")
peak=$(hwm "$pid")
right_after=$(rss "$pid")
sleep 70
after=$(rss "$pid")
worker_after=$(worker_of "$pid")

printf 'session: %.1f s for 4 cards (cut-out, GIF, 200 photos, PDF)\n' "$seconds"
printf 'application resident: %s MiB before work, %s MiB peak, %s MiB right after, %s MiB 70 s later (target <= 45)\n' \
    "$before" "$peak" "$right_after" "$after"
printf 'engine worker: peak %s MiB; 70 s later %s\n' "$worker_peak" \
    "$([[ -z $worker_after ]] && echo "ended" || echo "still running (process $worker_after)")"
echo "where the application's memory lies 70 s later (kB resident):"
awk '/^(Rss|Anonymous|Shared_Clean|Private_Clean|Private_Dirty):/ {printf "  %-14s %8d\n", $1, $2}' "/proc/$pid/smaps_rollup"
awk '/^[0-9a-f]+-[0-9a-f]+ / {name = (NF >= 6 ? $6 : "[anonymous]")} /^Rss:/ {sum[name] += $2}
     END {for (n in sum) printf "%8d %s\n", sum[n], n}' "/proc/$pid/smaps" | sort -rn | head -15 | sed 's/^/  /'
echo "shared objects mapped: $(grep -o '/[^ ]*\.so[^ ]*' "/proc/$pid/maps" | sort -u | wc -l)"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
