#!/bin/bash
# server-hostile.sh: a hostile client's cold logins against another player's list requests,
# measured side by side in one run, everything started here (loopback only, bounded in time).
#
#   bench/server-hostile.sh [BUILD_DIR [OTHER_SERVER]]   (default: build-bench)
#
# For each server (this build's, and OTHER_SERVER when given, e.g. one built from an older
# tree): a new SQLite database with one player, the server at the real password cost
# (interactive, 64 MiB per argon2id), ATTACKERS keep-alive connections (64) each sending
# getTourList with a new unknown name every request, and meanwhile one player sending
# getTourList with a warm login on PLAYERS (8) connections. Prints the attackers' rate, the player's median and 99th
# percentile and the server's peak resident memory. This build runs twice: with its per-address
# limits raised so that every attacking request costs a verification (the lane's worst case),
# and with its defaults (the address is locked after 20 failures). Tunables: RUN_SECONDS (10),
# ATTACKERS (64), THREADS (the server's --threads, default one per processor).
set -euo pipefail

build=${1:-build-bench}
other=${2:-}
server="$build/server/quellorbit-server"
load="$build/bench/server/server_load"
run_seconds=${RUN_SECONDS:-10}
attackers=${ATTACKERS:-64}
players=${PLAYERS:-8}
threads=${THREADS:-}
for program in "$server" "$load" ${other:+"$other"}; do
    [ -x "$program" ] || { echo "server-hostile: $program is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/qo-hostile.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Runs one setup: $1 label, $2 server binary, the rest the serve options.
measure() {
    local label=$1 binary=$2
    shift 2
    local db="$work/hostile-$RANDOM.sqlite3" log="$work/server.err"
    printf 'secret-0\n' | "$binary" --db "$db" user add player0 --alias P0 >/dev/null
    "$binary" --db "$db" serve --listen 127.0.0.1:0 --quiet --max-connections-per-address 1000 \
        ${threads:+--threads "$threads"} "$@" 2>"$log" &
    local pid=$!
    pids+=($pid)
    local port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "server-hostile: the server did not start:" >&2; cat "$log" >&2; exit 1; }
    "$load" run --ports "$port" --cmd cold --connections "$attackers" \
        --seconds $((run_seconds + 2)) --players 1 >"$work/attack.out" 2>"$work/attack.err" &
    local attack=$!
    sleep 1
    "$load" run --ports "$port" --cmd list --connections "$players" --seconds "$run_seconds" --players 1 \
        >"$work/player.out" 2>"$work/player.err" || true
    wait $attack || true
    local peak
    peak=$(awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    read -r _ _ attack_rate _ _ _ attack_failed <"$work/attack.out" || true
    read -r _ _ _ p50 p99 requests failed <"$work/player.out" || true
    printf '%-34s %9s %8s %9s %9s %9s %8s\n' "$label" "${attack_rate:-?}" "${attack_failed:-?}" \
        "${p50:-?}" "${p99:-?}" "${failed:-?}" "$peak"
}

printf '%-34s %9s %8s %9s %9s %9s %8s\n' "server" "attack/s" "refused" "p50 ms" "p99 ms" "failed" "peak MB"
if [ -n "$other" ]; then measure "other ($other)" "$other"; fi
measure "this build, limits raised" "$server" --address-failures 1000000 --stranger-failures 1000000
measure "this build, defaults" "$server"
