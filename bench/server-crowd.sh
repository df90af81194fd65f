#!/bin/bash
# server-crowd.sh: a crowd's first synchronisations after a restart (every login cold, one
# argon2id each at the real cost) beside the machine's own argon2id rate, and meanwhile the
# list requests of players already verified; in one run, everything started here (loopback
# only, bounded in time).
#
#   bench/server-crowd.sh [BUILD_DIR [OTHER_SERVER]]   (default: build)
#
# A new SQLite database with PLAYERS (2000) players hashed at the interactive cost. First the
# machine's rate: the lane's 8 threads verifying without the server. Then for each server
# (this build's, and OTHER_SERVER when given): WARM (16) verified players send getTourList on a
# connection each for RUN_SECONDS (10), alone; then again while the crowd (every other player,
# CROWD_CONNECTIONS (256) at once, each from an address of its own, busy retried after RETRY_MS,
# 1000)
# sends its first getTourList; then the crowd again while one address floods the lane with
# FLOOD (64) connections of unknown names. Prints the crowd's time beside players / the rate,
# and the verified players' p50 and p99.
set -euo pipefail

build=${1:-build}
other=${2:-}
server="$build/server/quellorbit-server"
load="$build/bench/server/server_load"
players=${PLAYERS:-2000}
warm=${WARM:-16}
run_seconds=${RUN_SECONDS:-10}
crowd_connections=${CROWD_CONNECTIONS:-256}
flood=${FLOOD:-64}
retry_ms=${RETRY_MS:-1000}
for program in "$server" "$load" ${other:+"$other"}; do
    [ -x "$program" ] || { echo "server-crowd: $program is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/qo-crowd.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

db="$work/crowd.sqlite3"
tour=$(timeout 600 "$load" setup --db "$db" --players "$players" --hash-cost interactive)
read -r _ _ rate < <(timeout 60 "$load" hashrate --threads 8 --seconds 5)
crowd=$((players - warm))
echo "argon2id at the interactive cost on 8 threads: $rate/s; $crowd cold players need $(awk -v n=$crowd -v r="$rate" 'BEGIN { printf "%.1f", n / r }') s at that rate"
echo "$(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-30s %-22s %8s %8s %8s %8s %8s\n' "server" "phase" "crowd s" "crowd/s" "retries" "p50 ms" "p99 ms"

# The verified players' list for RUN_SECONDS; prints "p50 p99".
warm_list() {
    local line
    line=$(timeout $((run_seconds + 60)) "$load" run --ports "$1" --cmd list --connections "$warm" \
        --seconds "$run_seconds" --players "$warm" --tour "$tour") || true
    read -r _ _ _ p50 p99 _ _ <<<"$line"
    echo "${p50:-?} ${p99:-?}"
}

measure() {
    local label=$1 binary=$2
    shift 2
    cp "$db" "$work/run.sqlite3"
    # An older program gets the database as it knows it: without the tournament list's counter
    # (schema version 5), which this build's server adds again when it opens it.
    if [ "$binary" != "$server" ]; then
        sqlite3 "$work/run.sqlite3" "DROP TRIGGER tournament_version_insert; DROP TRIGGER tournament_version_update;
            DROP TRIGGER tournament_version_delete; DROP TABLE tournament_version;
            DELETE FROM schema_version WHERE version >= 5"
    fi
    local log="$work/server.err"
    "$binary" --db "$work/run.sqlite3" serve --listen 127.0.0.1:0 --quiet --max-connections-per-address 1000 \
        "$@" 2>"$log" &
    local pid=$!
    pids+=($pid)
    local port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "server-crowd: the server did not start:" >&2; cat "$log" >&2; exit 1; }
    read -r p50 p99 < <(warm_list "$port")
    printf '%-30s %-22s %8s %8s %8s %8s %8s\n' "$label" "verified alone" "" "" "" "$p50" "$p99"
    for phase in crowd flood; do
        local first=$warm
        [ $phase = flood ] && first=$((warm + crowd / 2))
        local count=$((crowd / 2))
        local flooder=""
        if [ $phase = flood ]; then
            timeout $((run_seconds * 10 + 60)) "$load" run --ports "$port" --cmd cold --connections "$flood" \
                --seconds $((run_seconds * 10)) --players 1 >/dev/null 2>&1 &
            flooder=$!
            sleep 0.5
        fi
        timeout $((run_seconds * 20 + 60)) "$load" crowd --ports "$port" --first "$first" --players "$count" \
            --connections "$crowd_connections" --seconds $((run_seconds * 20)) --retry-ms "$retry_ms" >"$work/crowd.out" 2>"$work/crowd.err" &
        local crowder=$!
        sleep 0.5
        read -r p50 p99 < <(warm_list "$port")
        wait $crowder || true
        [ -n "$flooder" ] && { kill $flooder 2>/dev/null || true; wait $flooder 2>/dev/null || true; }
        read -r _ done seconds per_second retries _ _ failed <"$work/crowd.out" || true
        local name="crowd of $count"
        [ $phase = flood ] && name="crowd of $count + flood"
        printf '%-30s %-22s %8s %8s %8s %8s %8s' "$label" "$name" "${seconds:-?}" "${per_second:-?}" \
            "${retries:-?}" "$p50" "$p99"
        [ "${failed:-0}" = 0 ] || printf '  (%s failed)' "$failed"
        echo
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

if [ -n "$other" ]; then measure "other" "$other" --address-failures 1000000 --stranger-failures 1000000; fi
measure "this build" "$server" --address-failures 1000000 --stranger-failures 1000000
