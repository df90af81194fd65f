#!/bin/bash
# server-load.sh: the tournament server's load figures in one run, everything started here.
#
#   bench/server-load.sh [BUILD_DIR]        (default: build; needs server_load and quellorbit-server)
#
# 1. getTourList and setTourGame with 16 and 200 keep-alive connections, on SQLite, on PostgreSQL
#    with one server process, and on PostgreSQL with two processes sharing the database (the
#    connections split between them, as a reverse proxy would): requests per second, median and
#    99th percentile.
# 2. getTourTable as a tournament grows to 1,000 / 100,000 / 1,000,000 games, on both engines,
#    with the query plan of the table.
# A PostgreSQL 15 cluster is made in a temporary folder (as nobody when run as root), listening
# only on a Unix socket there, with the default durability (fsync on, as SQLite's
# synchronous=FULL). Servers listen on 127.0.0.1 only. Everything is stopped and removed at the
# end, also on failure or Ctrl-C. Tunables: RUN_SECONDS (5), GROWTH ("1000 100000 1000000"),
# PARTS=load or PARTS=growth for one part alone.
set -euo pipefail

build=${1:-build}
server="$build/server/quellorbit-server"
load="$build/bench/server/server_load"
pg=/usr/lib/postgresql/15/bin
run_seconds=${RUN_SECONDS:-5}
growth=${GROWTH:-"1000 100000 1000000"}
players=200
for program in "$server" "$load" "$pg/initdb" "$pg/pg_ctl"; do
    [ -x "$program" ] || { echo "server-load: $program is missing (build first; postgresql-15 installed?)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/qo-load.XXXXXX)
as_pg=()
if [ "$(id -u)" = 0 ]; then
    chown nobody:nogroup "$work"
    as_pg=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
chmod 700 "$work"
servers=()
cluster=no

cleanup() {
    for pid in "${servers[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ $cluster = yes ]; then
        (cd "$work" && "${as_pg[@]}" "$pg/pg_ctl" -D "$work/data" -m fast -w stop >/dev/null 2>&1) || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

(cd "$work" && "${as_pg[@]}" "$pg/initdb" -D "$work/data" -U postgres --auth=trust -E UTF8 --no-locale \
    --no-instructions >"$work/initdb.log" 2>&1) || { cat "$work/initdb.log" >&2; exit 1; }
(cd "$work" && "${as_pg[@]}" "$pg/pg_ctl" -D "$work/data" -l "$work/postgres.log" -w \
    -o "-c listen_addresses='' -k $work -c max_connections=300 -c shared_buffers=256MB" start >/dev/null)
cluster=yes
socket=$(printf '%s' "$work" | sed 's|/|%2F|g')
database_count=0

# A new PostgreSQL database; sets $db to its URI.
new_database() {
    database_count=$((database_count + 1))
    psql -q "postgresql://postgres@$socket/postgres" -c "CREATE DATABASE load$database_count" >/dev/null
    db="postgresql://postgres@$socket/load$database_count"
}

# Starts a server on a free port for the database; sets $port.
start_server() {
    local log="$work/server-${#servers[@]}.err"
    "$server" --db "$1" serve --listen 127.0.0.1:0 --hash-cost min --quiet \
        --max-connections-per-address 1000 2>"$log" &
    servers+=($!)
    for _ in $(seq 100); do
        if grep -q "(port " "$log"; then
            port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$log")
            return
        fi
        sleep 0.1
    done
    echo "server-load: the server did not start:" >&2
    cat "$log" >&2
    exit 1
}

stop_servers() {
    for pid in "${servers[@]}"; do kill "$pid"; wait "$pid" || true; done
    servers=()
}

header() {
    printf '\n%s\n%-12s %5s %9s %8s %8s %8s %6s\n' "$1" "command" "conns" "req/s" "p50 ms" "p99 ms" "requests" \
        "failed"
}

# --- 1. list and game, three setups -----------------------------------------------------

setups=("SQLite, 1 process" "PostgreSQL, 1 process" "PostgreSQL, 2 processes")
[ "${PARTS:-all}" = growth ] && setups=()
for setup in "${setups[@]}"; do
    case "$setup" in
        SQLite*) db="$work/load.sqlite3" ;;
        *) new_database ;;
    esac
    tour=$("$load" setup --db "$db" --players $players)
    start_server "$db"
    ports=$port
    if [ "${setup#*2 processes}" != "$setup" ]; then
        start_server "$db"
        ports="$ports,$port"
    fi
    header "$setup (server threads: one per processor each)"
    for cmd in list game; do
        for connections in 16 200; do
            "$load" run --ports "$ports" --cmd $cmd --connections $connections --seconds "$run_seconds" \
                --max-requests 2000000 --players $players --tour "$tour"
        done
    done
    stop_servers
done

# --- 2. the table as the tournament grows -----------------------------------------------

engines=(SQLite PostgreSQL)
[ "${PARTS:-all}" = load ] && engines=()
for engine in "${engines[@]}"; do
    case $engine in
        SQLite) db="$work/growth.sqlite3" ;;
        *) new_database ;;
    esac
    tour=$("$load" setup --db "$db" --players 16)
    had=0
    for games in $growth; do
        echo
        echo "$engine, getTourTable with $games games in the tournament"
        "$load" fill --db "$db" --tour "$tour" --games $((games - had))
        had=$games
        start_server "$db"
        header "$engine, $games games"
        "$load" run --ports "$port" --cmd table --connections 16 --seconds "$run_seconds" --max-requests 2000000 \
            --players 16 --tour "$tour"
        stop_servers
    done
done
