#!/bin/bash
# server-blocked-row.sh: what requests that wait on a lock do to everyone else's requests, with
# the database work on the HTTP threads (--db-workers 0) and on the database workers (the
# default), side by side in one run.
#
#   bench/server-blocked-row.sh [BUILD_DIR]   (default: build; needs server_load and quellorbit-server)
#
# A PostgreSQL 15 cluster in a temporary folder (Unix socket only), 200 players, one server per
# setup with 2 HTTP threads. A psql session holds the table of best games locked (as a stuck
# migration or an admin's long transaction would), so each getTourTable waits for the lock
# time-out (2 s) and is answered SERVER_ERROR; 4 clients ask for the table in a loop meanwhile
# (a login that needs no hash, so it runs where the serving runs). 16 clients send the
# other players' getTourList on kept connections, and their latencies are counted. Everything is
# stopped and removed at the end. RUN_SECONDS (default 5).
set -euo pipefail

build=${1:-build}
server="$build/server/quellorbit-server"
load="$build/bench/server/server_load"
pg=/usr/lib/postgresql/15/bin
run_seconds=${RUN_SECONDS:-5}
players=200
for program in "$server" "$load" "$pg/initdb" "$pg/pg_ctl"; do
    [ -x "$program" ] || { echo "server-blocked-row: $program is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/qo-blocked.XXXXXX)
as_pg=()
if [ "$(id -u)" = 0 ]; then
    chown nobody:nogroup "$work"
    as_pg=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
chmod 700 "$work"
pids=()
cluster=no
cleanup() {
    for pid in "${pids[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ $cluster = yes ]; then
        (cd "$work" && "${as_pg[@]}" "$pg/pg_ctl" -D "$work/data" -m fast -w stop >/dev/null 2>&1) || true
    fi
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT INT TERM

(cd "$work" && "${as_pg[@]}" "$pg/initdb" -D "$work/data" -U postgres --auth=trust -E UTF8 --no-locale \
    --no-instructions >"$work/initdb.log" 2>&1) || { cat "$work/initdb.log" >&2; exit 1; }
(cd "$work" && "${as_pg[@]}" "$pg/pg_ctl" -D "$work/data" -l "$work/postgres.log" -w \
    -o "-c listen_addresses='' -k $work -c max_connections=100" start >/dev/null)
cluster=yes
socket=$(printf '%s' "$work" | sed 's|/|%2F|g')
psql -q "postgresql://postgres@$socket/postgres" -c "CREATE DATABASE blocked" >/dev/null
db="postgresql://postgres@$socket/blocked"
tour=$("$load" setup --db "$db" --players $players)

printf '%-18s %9s %8s %8s %8s %7s %8s %6s   %s\n' "workers, table" "lists/s" "p50 ms" "p99 ms" "max ms" "over 1s" \
    "lists" "failed" "tables answered SERVER_ERROR"
# workers:lock; the last setup is the baseline, nothing locked.
for setup in 0:locked 16:locked 16:unlocked; do
    workers=${setup%:*}
    locked=${setup#*:}
    log="$work/server-$workers.err"
    "$server" --db "$db" serve --listen 127.0.0.1:0 --hash-cost min --quiet --threads 2 \
        --db-workers $workers --max-connections-per-address 1000 2>"$log" &
    server_pid=$!
    pids+=($server_pid)
    port=
    for _ in $(seq 100); do
        port=$(sed -n 's/.*(port \([0-9]*\)).*/\1/p' "$log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { cat "$log" >&2; exit 1; }

    table="login=player0&pass=secret-0&cmd=getTourTable&tour=$tour&productid=5"
    # One table before the lock, so that the password is verified (and cached) already.
    curl -s -d "$table" "http://127.0.0.1:$port/tamon/taGamePort.jsp" >/dev/null
    # The table locked for longer than the run.
    if [ "$locked" = locked ]; then
        psql -q "postgresql://postgres@$socket/blocked" \
            -c "BEGIN; LOCK TABLE best_game IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep($((run_seconds + 5))); COMMIT;" \
            >/dev/null 2>&1 &
        pids+=($!)
    fi
    sleep 0.5
    : >"$work/blocked-$workers.txt"
    for _ in 1 2 3 4; do
        (
            end=$((SECONDS + run_seconds))
            while [ $SECONDS -lt $end ]; do
                curl -s -m 10 -w ' %{time_total}\n' -d "$table" "http://127.0.0.1:$port/tamon/taGamePort.jsp" \
                    >>"$work/blocked-$workers.txt" || true
            done
        ) &
        pids+=($!)
    done
    sleep 0.2
    # Kept connections, as the game's and a proxy's are: a connection stays on its HTTP thread.
    # A stalled connection sends few requests, so the slowest ones are counted as well as the p99.
    figures=$(python3 - "$port" "$run_seconds" $players <<'PY'
import http.client, sys, threading, time
port, seconds, players = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
times, failed, lock = [], [0], threading.Lock()
end = time.monotonic() + seconds
def client(n):
    i = n
    c = None
    while time.monotonic() < end:
        player = 1 + i % (players - 1)
        i += 16
        body = f"login=player{player}&pass=secret-{player}&cmd=getTourList&productid=5"
        start = time.monotonic()
        try:
            if c is None:
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            c.request("POST", "/tamon/taGamePort.jsp", body, {"Content-Type": "application/x-www-form-urlencoded"})
            ok = b"STATE=OK" in c.getresponse().read()
        except Exception:
            ok = False
            c = None
        with lock:
            times.append(time.monotonic() - start)
            failed[0] += not ok
threads = [threading.Thread(target=client, args=(n,)) for n in range(16)]
for t in threads: t.start()
for t in threads: t.join()
times.sort()
pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000
print(f"{len(times) / seconds:9.0f} {pick(0.5):8.2f} {pick(0.99):8.2f} {times[-1] * 1000:8.1f} "
      f"{sum(t > 1 for t in times):7d} {len(times):8d} {failed[0]:6d}")
PY
)
    wait "${pids[@]: -4}" 2>/dev/null || true
    errors=$(grep -c "SERVER_ERROR" "$work/blocked-$workers.txt" || true)
    printf '%-18s %s   %s\n' "$workers, $locked" "$figures" "$errors"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    # The holding session is ended, so the next setup starts unlocked.
    psql -q "postgresql://postgres@$socket/blocked" -c \
        "SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep%' AND pid <> pg_backend_pid()" \
        >/dev/null
    pids=()
done
