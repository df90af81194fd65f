#!/usr/bin/env bash
# presentation.sh: what showing the game costs, measured from /proc while it runs as a player
# runs it: the idle menu and the play screen, headless and in a real SDL window under Xvfb at
# scale 2 and 3, for one or two builds side by side in one run.
#
#   bench/presentation.sh [--seconds N] [--before BINARY] [BINARY]
#
# BINARY (default build/quellorbit) is the build under test; --before adds the rows of another
# build (say, an older commit built in a separate tree). For each build, screen and mode the game
# starts with its own Xvfb, registry and runtime folder, reaches the screen by a real-time script,
# settles, and is then sampled over N seconds (default 10): CPU (user + system, from
# /proc/PID/stat) as a percentage of one core, threads (at the end of the window), resident memory
# (VmRSS, at the end), context switches a second (every thread's, from /proc/PID/task/*/status).
# The "window, renderer" rows force the renderer backend (QUELLORBIT_PRESENTER=renderer), so the
# two backends are compared too. Audio is SDL's dummy driver throughout.
set -euo pipefail

seconds=10
before=""
after=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --before) before="$2"; shift 2 ;;
        *) after="$1"; shift ;;
    esac
done
here="$(cd "$(dirname "$0")/.." && pwd)"
after="${after:-$here/build/quellorbit}"
for tool in xvfb-run "$after" ${before:+"$before"}; do
    command -v "$tool" >/dev/null || { echo "presentation.sh: $tool is missing" >&2; exit 1; }
done
tck=$(getconf CLK_TCK)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The screens: when the measurement starts (ms since the window exists) and the script's taps.
# The introduction ends in the menu after about 8 s; Play is at (90, 110) there.
menu_start=9500
menu_script=""
play_start=12000
play_script="8500 tap 90 110"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n + 0}'
}

# measure LABEL SCREEN MODE BINARY: prints one table row.
measure() {
    local label="$1" screen="$2" mode="$3" binary="$4"
    local dir="$work/run-$RANDOM$RANDOM"
    mkdir -p "$dir"
    local start script
    if [ "$screen" = menu ]; then start=$menu_start; script=$menu_script; else start=$play_start; script=$play_script; fi
    local close=$((start + seconds * 1000 + 3000))
    printf '%s\n%d close\n' "$script" "$close" > "$dir/script.txt"
    local -a command=("$binary" --registry "$dir/registry.sqlite3" --script "$dir/script.txt")
    local -a env=(env -u QUELLORBIT_PRESENTER XDG_DATA_HOME="$dir" XDG_RUNTIME_DIR="$dir" SDL_AUDIODRIVER=dummy)
    case "$mode" in
        headless) command+=(--headless) ;;
        scale*) command+=(--scale "${mode#scale}") ;;
    esac
    case "$label" in *renderer*) env+=(QUELLORBIT_PRESENTER=renderer) ;; esac
    if [ "$mode" = headless ]; then
        "${env[@]}" "${command[@]}" 2>"$dir/err" &
    else
        "${env[@]}" xvfb-run -a -s "-screen 0 1920x1200x24" "${command[@]}" 2>"$dir/err" &
    fi
    local wrapper=$!
    # The game's own process (under xvfb-run it is a grandchild).
    local pid=""
    for _ in $(seq 200); do
        pid=$(pgrep -n -f -- "^$binary --registry $dir/registry.sqlite3" || true)
        [ -n "$pid" ] && break
        sleep 0.05
    done
    [ -n "$pid" ] || { echo "presentation.sh: $label did not start" >&2; cat "$dir/err" >&2; return 1; }
    sleep "$(awk -v ms="$start" 'BEGIN {print ms / 1000}')"
    local t0 s0 t1 s1 threads rss
    t0=$(cpu_ticks "$pid"); s0=$(switches "$pid")
    sleep "$seconds"
    t1=$(cpu_ticks "$pid"); s1=$(switches "$pid")
    threads=$(ls "/proc/$pid/task" | wc -l)
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    wait "$wrapper" || true
    awk -v label="$label" -v screen="$screen" -v mode="$mode" -v t="$((t1 - t0))" -v tck="$tck" \
        -v s="$((s1 - s0))" -v secs="$seconds" -v threads="$threads" -v rss="$rss" \
        'BEGIN {printf "| %-18s | %-6s | %-8s | %6.1f %% | %7d | %6.1f MB | %7.0f |\n",
                label, screen, mode, 100 * t / tck / secs, threads, rss / 1024, s / secs}'
}

echo "| build              | screen | mode     | CPU      | threads | RSS       | ctx sw/s |"
echo "|--------------------|--------|----------|----------|---------|-----------|----------|"
for screen in menu play; do
    for mode in headless scale2 scale3; do
        [ -n "$before" ] && measure "before" "$screen" "$mode" "$before"
        measure "after" "$screen" "$mode" "$after"
        [ "$mode" != headless ] && measure "after, renderer" "$screen" "$mode" "$after"
    done
done
