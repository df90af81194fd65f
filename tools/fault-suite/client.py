#!/usr/bin/env python3
"""The fault suite's players: keep-alive connections that send games and lists and log every
game the server acknowledged.

Run by faults.py inside the client's network namespace. Each player has one connection and
sends, one request at a time, a new game then a list, with a short pause between requests.
Players of the group `proxy` talk to nginx; those of the group `direct` talk to one server
process each and are the "other players" whose latency a fault of another process must not
touch; those of the group `faulted` talk straight to the process the fault hits. A game that got no answer, or an answer other than OK, is sent again unchanged (as the
game does at its next synchronisation), so a lost reply must not turn into a second stored
game. Every game is unique: its log is a one-level game whose moves spell the game's number.

The players' passwords are FAULT_PASSWORD_PREFIX followed by the player's number.
Output files in --out: acks.tsv (player, game log, score, KEPT, time), samples.tsv (time, group,
command, ok, milliseconds, outcome) and summary.json.
"""
import argparse
import asyncio
import json
import os
import random
import time

COLUMNS = ["9", "22", "3B", "54", "6D"]  # a column's left edge as the game logs a move
REPLY_TIMEOUT = 60.0  # well past every bound of the server: a slow reply shows as slow, not as a failure


def game_log(number, start_s, tour_seed):
    """A one-level game that passes the server's check: level start, a seed the tournament's
    seed gives, moves spelling `number` in base 5, the level's end a second later."""
    moves = []
    n = number
    while True:
        moves.append(COLUMNS[n % 5])
        n //= 5
        if n == 0:
            break
    seed = (tour_seed + number % 16000) % (1 << 32)
    items = ["A1%X" % start_s, "A6%X" % seed] + moves + ["A5%X" % (start_s + 1)]
    return "/".join(items) + "/"


class Player:
    def __init__(self, args, index, group, host, port):
        self.args = args
        self.index = index
        self.group = group
        self.host = host
        self.port = port
        self.name = "player%d" % index
        self.password = os.environ["FAULT_PASSWORD_PREFIX"] + str(index)
        self.stale = 0  # requests sent again after a kept-alive connection was closed under them
        self.pending = None  # the game not yet acknowledged: (log, score, time text)
        self.number = 0
        self.reader = None
        self.writer = None
        self.random = random.Random(index)

    def new_game(self, tour_start, tour_seed):
        self.number += 1
        number = self.index * 1000000 + self.number
        start_s = int(time.time()) - tour_start - 3
        log = game_log(number, start_s, tour_seed)
        days = "%.6f" % ((start_s + 2) / 86400.0)
        score = self.random.randint(0, 6000)
        return (log, score, days)

    async def close(self):
        # Not waiting for the close: a connection given up on may never finish closing.
        if self.writer is not None:
            self.writer.transport.abort()
        self.reader = self.writer = None

    async def post(self, body):
        """Sends one request; returns (status, body text); raises on a broken connection. As
        libcurl does, a kept-alive connection that the other end closed before a byte of the
        reply came (an idle connection closed just as the request was sent, as nginx does on a
        reload) is counted and the request sent once more on a new connection."""
        reused = self.writer is not None
        try:
            return await self.exchange(body)
        except (asyncio.IncompleteReadError, ConnectionResetError, BrokenPipeError) as error:
            if not reused or (isinstance(error, asyncio.IncompleteReadError) and error.partial):
                raise
            await self.close()
            self.stale += 1
            return await self.exchange(body)

    async def exchange(self, body):
        if self.writer is None:
            self.reader, self.writer = await asyncio.open_connection(self.host, self.port)
        data = body.encode()
        self.writer.write(
            b"POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: quellorbit\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + str(len(data)).encode() + b"\r\n\r\n" + data)
        await self.writer.drain()
        head = await self.reader.readuntil(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        length = 0
        close = False
        for line in lines[1:]:
            key, _, value = line.partition(":")
            key = key.strip().lower()
            if key == "content-length":
                length = int(value.strip())
            elif key == "connection" and value.strip().lower() == "close":
                close = True
        reply = (await self.reader.readexactly(length)).decode("latin-1")
        if close:
            await self.close()
        return status, reply


async def run_player(player, tour, deadline, settle_deadline, acks, samples, counts):
    args = player.args
    credentials = "login=%s&pass=%s&productid=5" % (player.name, player.password)
    send_list = False
    while True:
        now = time.time()
        if now >= deadline and player.pending is None:
            break
        if now >= settle_deadline:
            break
        if send_list and now < deadline:
            command = "list"
            body = credentials + "&cmd=getTourList"
        else:
            command = "game"
            if player.pending is None:
                player.pending = player.new_game(tour["start"], tour["seed"])
            log, score, days = player.pending
            body = credentials + "&cmd=setTourGame&tour=%d&score=%d&log=%s&time=%s" % (
                tour["id"], score, log, days)
        started = time.time()
        ok = False
        status, reply, failure = 0, "", ""
        try:
            status, reply = await asyncio.wait_for(player.post(body), REPLY_TIMEOUT)
            ok = status == 200 and reply.startswith("STATE=OK%")
        except Exception as error:
            failure = type(error).__name__
            await player.close()
        took = time.time() - started
        # What a failure was: the reply's state, nginx's status, or no reply at all.
        outcome = reply.split("%", 1)[0] if status == 200 else ("HTTP %d" % status if status else "no reply: " + failure)
        samples.append((started, player.group, command, 1 if ok else 0, took * 1000.0, outcome))
        key = command + (" ok" if ok else " failed")
        counts[key] = counts.get(key, 0) + 1
        if command == "game":
            if ok:
                kept = "1" if "KEPT=1" in reply else "0"
                acks.write("%s\t%s\t%d\t%s\t%.3f\n" % (player.name, player.pending[0], player.pending[1], kept,
                                                       time.time()))
                acks.flush()
                player.pending = None
                send_list = True
            elif status == 200 and reply.startswith("STATE=") and not reply.startswith("STATE=SERVER_ERROR"):
                # A refusal is final (and a fault of the suite's games): keep a few to show.
                refused = counts.setdefault("refused", [])
                if len(refused) < 5:
                    refused.append(reply[:200])
                player.pending = None
        else:
            send_list = False
        pause = args.pause if ok else max(args.pause, 0.1)  # a failed request is not retried at once
        await asyncio.sleep(pause * (0.5 + player.random.random()))
    await player.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tour", type=int, required=True)
    parser.add_argument("--tour-start", type=int, required=True)
    parser.add_argument("--tour-seed", type=int, required=True)
    parser.add_argument("--proxy", required=True, help="HOST:PORT of nginx")
    parser.add_argument("--direct", default="", help="HOST:PORT[,HOST:PORT] of processes the fault spares")
    parser.add_argument("--faulted", default="", help="HOST:PORT of the process the fault hits")
    parser.add_argument("--faulted-players", type=int, default=4)
    parser.add_argument("--players", type=int, default=40)
    parser.add_argument("--direct-players", type=int, default=8)
    parser.add_argument("--first-player", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--settle", type=float, default=20, help="time left to get games acknowledged")
    parser.add_argument("--pause", type=float, default=0.02)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    tour = {"id": args.tour, "start": args.tour_start, "seed": args.tour_seed}
    proxy_host, proxy_port = args.proxy.rsplit(":", 1)
    directs = [d.rsplit(":", 1) for d in args.direct.split(",") if d]
    players = []
    for i in range(args.players):
        players.append(Player(args, args.first_player + i, "proxy", proxy_host, int(proxy_port)))
    for i in range(args.direct_players if directs else 0):
        host, port = directs[i % len(directs)]
        players.append(Player(args, args.first_player + args.players + i, "direct", host, int(port)))
    if args.faulted:
        host, port = args.faulted.rsplit(":", 1)
        for i in range(args.faulted_players):
            players.append(Player(args, args.first_player + args.players + args.direct_players + i, "faulted", host,
                                  int(port)))

    os.makedirs(args.out, exist_ok=True)
    samples = []
    counts = {}
    started = time.time()
    deadline = started + args.seconds
    with open(os.path.join(args.out, "acks.tsv"), "w") as acks:
        await asyncio.gather(*(run_player(p, tour, deadline, deadline + args.settle, acks, samples, counts)
                               for p in players))
    with open(os.path.join(args.out, "samples.tsv"), "w") as out:
        for s in samples:
            out.write("%.3f\t%s\t%s\t%d\t%.2f\t%s\n" % s)
    unacknowledged = sum(1 for p in players if p.pending is not None)
    counts["sent again on a new connection"] = sum(p.stale for p in players)
    with open(os.path.join(args.out, "summary.json"), "w") as out:
        json.dump({"started": started, "ended": time.time(), "counts": counts,
                   "unacknowledged_at_end": unacknowledged}, out)


if __name__ == "__main__":
    asyncio.run(main())
