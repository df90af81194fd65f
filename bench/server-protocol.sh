#!/bin/bash
# server-protocol.sh: the tournament server's protocol figures beside its HTTP layer's ceiling,
# in one run, everything started here.
#
#   bench/server-protocol.sh [BUILD_DIR [OTHER_SERVER]]
#                                           (default: build; needs quellorbit-server, server_load
#                                            and server_fixed_reply; OTHER_SERVER, say one built
#                                            from an older tree, adds its getTourList rows)
#
# Two servers run side by side on 127.0.0.1 for the whole run: server_fixed_reply (the same HTTP
# layer answering a constant "STATE=OK%" without storage, accounts or checks: the ceiling) and
# quellorbit-server on a SQLite file (WAL, synchronous=FULL) holding 200 players, a running
# tournament and a few hundred stored games. For 1, 16 and 200 keep-alive connections, one after
# the other: getTourList on the ceiling, getTourList and setTourGame on the real server
# (requests per second, median and 99th percentile), and getTourList's share of the ceiling.
# Each connection is its own player, logged in once before the timing (argon2id once, then the
# server's verification cache); setTourGame sends a real recorded game with a random score
# within the bound of its levels, so some games beat the player's best and some do not.
# The client gives each connection a thread of its own, as players' games would be; with
# CLIENT_THREADS=N it drives them from N threads through epoll instead, so that at 200
# connections the client's own scheduling weighs less. Tunables: RUN_SECONDS (5), THREADS (the
# servers' pool; default one per processor), CLIENT_THREADS, PLAYERS (200), GAMES (300 stored
# games). Every run is bounded in time; both servers and the folder are
# removed at the end, also on failure or Ctrl-C.
set -euo pipefail

build=${1:-build}
other=${2:-}
server="$build/server/quellorbit-server"
load="$build/bench/server/server_load"
fixed="$build/bench/server/server_fixed_reply"
run_seconds=${RUN_SECONDS:-5}
players=${PLAYERS:-200}
games=${GAMES:-300}
threads=()
[ -n "${THREADS:-}" ] && threads=(--threads "$THREADS")
client=()
[ -n "${CLIENT_THREADS:-}" ] && client=(--client-threads "$CLIENT_THREADS")
for program in "$server" "$load" "$fixed"; do
    [ -x "$program" ] || { echo "server-protocol: $program is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/qo-protocol.XXXXXX)
chmod 700 "$work"
servers=()

cleanup() {
    for pid in "${servers[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Starts a server (its command line given) and waits for its "(port N)" line; sets $port.
start_server() {
    local log="$work/server-${#servers[@]}.err"
    "$@" 2>"$log" &
    servers+=($!)
    for _ in $(seq 100); do
        if grep -q "(port " "$log"; then
            port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$log")
            return
        fi
        sleep 0.1
    done
    echo "server-protocol: a server did not start:" >&2
    cat "$log" >&2
    exit 1
}

db="$work/protocol.sqlite3"
tour=$("$load" setup --db "$db" --players "$players")
"$load" fill --db "$db" --tour "$tour" --games "$games" >"$work/fill.log"

start_server "$fixed" --listen 127.0.0.1:0 --max-connections-per-address 1000 "${threads[@]}"
fixed_port=$port
# Every connection is 127.0.0.1: its players' first logins are not bounded as one address's.
start_server "$server" --db "$db" serve --listen 127.0.0.1:0 --hash-cost min --quiet \
    --max-connections-per-address 1000 --cold-logins-per-address 1000 "${threads[@]}"
real_port=$port
other_port=""
if [ -n "$other" ]; then
    # A copy of the database as an older program knows it: without the tournament list's counter
    # (schema version 5).
    cp "$db" "$work/other.sqlite3"
    sqlite3 "$work/other.sqlite3" "DROP TRIGGER IF EXISTS tournament_version_insert;
        DROP TRIGGER IF EXISTS tournament_version_update; DROP TRIGGER IF EXISTS tournament_version_delete;
        DROP TABLE IF EXISTS tournament_version; DELETE FROM schema_version WHERE version >= 5"
    start_server "$other" --db "$work/other.sqlite3" serve --listen 127.0.0.1:0 --hash-cost min --quiet \
        --max-connections-per-address 1000 "${threads[@]}"
    other_port=$port
fi

# One measurement; prints its line under the label and sets $rps.
measure() {
    local label=$1 port=$2 cmd=$3 connections=$4 line status=0
    line=$(timeout $((run_seconds + 60)) "$load" run --ports "$port" --cmd "$cmd" --connections "$connections" \
        --seconds "$run_seconds" --max-requests 5000000 --players "$players" --tour "$tour" "${client[@]}") ||
        status=$?
    read -r _ _ rps p50 p99 requests failed <<<"$line"
    printf '%-22s %5d %9s %8s %8s %9s %6s' "$label" "$connections" "$rps" "$p50" "$p99" "$requests" "$failed"
    [ $status = 0 ] || printf '  (exit %s)' "$status"
}

echo "tournament server protocol, $(nproc) processors (load $(cut -d' ' -f1 /proc/loadavg)), server threads:" \
    "${THREADS:-one per processor}, client threads: ${CLIENT_THREADS:-one per connection}, $players players," \
    "$games stored games, ${run_seconds}s a figure"
printf '%-22s %5s %9s %8s %8s %9s %6s %s\n' "" "conns" "req/s" "p50 ms" "p99 ms" "requests" "failed" \
    " of ceiling"
# Both servers warmed up (connections, statement caches, the verification cache) before timing.
for warm in "$fixed_port list" "$real_port list" "$real_port game" ${other_port:+"$other_port list"}; do
    set -- $warm
    timeout 60 "$load" run --ports "$1" --cmd "$2" --connections 16 --seconds 1 --max-requests 5000000 \
        --players "$players" --tour "$tour" "${client[@]}" >/dev/null 2>&1 || true
done
for connections in 1 16 200; do
    measure "ceiling (fixed reply)" "$fixed_port" list "$connections"
    ceiling=$rps
    echo
    measure "getTourList" "$real_port" list "$connections"
    awk -v a="$rps" -v b="$ceiling" 'BEGIN { if (b > 0) printf "  %5.0f%%", 100 * a / b }'
    echo
    if [ -n "$other_port" ]; then
        measure "getTourList (other)" "$other_port" list "$connections"
        awk -v a="$rps" -v b="$ceiling" 'BEGIN { if (b > 0) printf "  %5.0f%%", 100 * a / b }'
        echo
    fi
    measure "setTourGame" "$real_port" game "$connections"
    awk -v a="$rps" -v b="$ceiling" 'BEGIN { if (b > 0) printf "  %5.0f%%", 100 * a / b }'
    echo
done
kept=$(sqlite3 "$db" "SELECT count(*), sum(kept) FROM submission WHERE log <> ''" 2>/dev/null || true)
[ -n "$kept" ] && echo "setTourGame submissions received | kept as the player's best: $kept"
