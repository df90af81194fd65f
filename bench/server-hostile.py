#!/usr/bin/env python3
"""A hostile player against quellorbit-server, loopback only, bounded in time.

Starts each given server executable on a fresh SQLite database on 127.0.0.1 (one after the
other, so the figures come from one run on the same machine) and measures:
  - one account sending 62 KB logs that fail the checks, as fast as it can, for --flood seconds:
    requests answered and the database's growth (the file and its WAL);
  - failed logins with 60 KB user names for --logins seconds: requests and growth;
  - the same with 32 KB logs (within the bound a server may set), from another account;
  - the forged games: 40 empty levels with score -1, a real game with empty levels after it,
    a real game sent again under a second account with 62 times its score, and a real game
    sent 8 minutes before its tournament's start: which were accepted, and the table's top.

Usage: bench/server-hostile.py [--flood S] [--logins S] [--threads N] NAME=SERVER_BINARY ...
(for example before=/tmp/old/build/server/quellorbit-server after=build/server/quellorbit-server).
"""

import argparse
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
REAL_GAMES = os.path.join(HERE, "..", "tests", "server", "check", "RealGames.txt")
PASSWORD = "hostile-password-1"
PATH = "/tamon/taGamePort.jsp"
RECORDED_SEED = "1234"  # the seed of the tournaments the real games were played in


def real_game():
    """The first real game: (score, days, log)."""
    with open(REAL_GAMES, encoding="ascii") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            score, days, _start, _end, log = line.rstrip("\n").split("\t")
            return int(score), days, log
    raise SystemExit("no real game in " + REAL_GAMES)


class Server:
    def __init__(self, binary, folder):
        self.binary = binary
        self.db = os.path.join(folder, "server.sqlite3")
        self.log_path = os.path.join(folder, "server.log")
        self.env = dict(os.environ, TZ="UTC")
        self.process = None
        self.port = None

    def admin(self, *words, stdin=None):
        result = subprocess.run([self.binary, "--db", self.db, *words], input=stdin, env=self.env,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise SystemExit("admin %s failed: %s%s" % (words, result.stdout, result.stderr))
        return result.stdout

    def start(self):
        self.log = open(self.log_path, "w+")
        self.process = subprocess.Popen([self.binary, "--db", self.db, "serve", "--listen", "127.0.0.1:0",
                                         "--hash-cost", "min", "--quiet"],
                                        stdout=self.log, stderr=self.log, env=self.env)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open(self.log_path) as text:
                found = re.search(r"\(port (\d+)\)", text.read())
            if found:
                self.port = int(found.group(1))
                return
            time.sleep(0.05)
        raise SystemExit("the server did not start: " + open(self.log_path).read())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)

    def size(self):
        """The database file's size and its WAL's (which SQLite reuses once checkpointed)."""
        return tuple(os.path.getsize(self.db + suffix) if os.path.exists(self.db + suffix) else 0
                     for suffix in ("", "-wal"))


def post(connection, body):
    connection.request("POST", PATH, body=body, headers={"Content-Type": "application/x-www-form-urlencoded"})
    reply = connection.getresponse()
    return reply.read().decode("latin-1")


def game_body(name, tour, score, log, days):
    return "login=%s&pass=%s&cmd=setTourGame&tour=%d&score=%d&log=%s&time=%s&productid=5" % (
        urllib.parse.quote_plus(name), PASSWORD, tour, score, log, days)


def flood(port, seconds, threads, make_body):
    """Sends make_body() from `threads` kept-alive connections for `seconds`; gives the count."""
    count = [0] * threads
    stop = time.monotonic() + seconds

    def run(slot):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        while time.monotonic() < stop:
            try:
                post(connection, make_body())
                count[slot] += 1
            except (OSError, http.client.HTTPException):
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    workers = [threading.Thread(target=run, args=(slot,)) for slot in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return sum(count)


def measure(name, binary, args):
    folder = tempfile.mkdtemp(prefix="qo-hostile-")
    server = Server(binary, folder)
    try:
        for user, alias in (("bob", "Bob"), ("eve", "Eve"), ("ann", "Ann")):
            server.admin("user", "add", user, "--alias", alias, "--hash-cost", "min",
                         stdin=PASSWORD + "\n" + PASSWORD + "\n")
        now = time.time()
        start = time.strftime("%Y-%m-%d %H:%M", time.gmtime(now - 120))
        server.admin("tour", "add", "--title", "Cup", "--start", start, "--days", "7", "--seed", RECORDED_SEED)
        soon = time.strftime("%Y-%m-%d %H:%M", time.gmtime(now + 8 * 60 + 60))
        server.admin("tour", "add", "--title", "Soon", "--start", soon, "--days", "7", "--seed", RECORDED_SEED)
        server.start()
        results = {}

        # One account, 62 KB logs that fail the checks (a move before any level).
        failing = "9/" * 31000
        before = server.size()
        sent = flood(server.port, args.flood, args.threads, lambda: game_body("bob", 1, 100, failing, "0.001"))
        results["flood_requests"] = sent
        results["flood_growth"] = [a - b for a, b in zip(server.size(), before)]

        # The same with logs just within the bound a server may set (32,000 bytes), from Eve.
        failing = "9/" * 16000
        before = server.size()
        sent = flood(server.port, args.flood, args.threads, lambda: game_body("eve", 1, 100, failing, "0.001"))
        results["bound_requests"] = sent
        results["bound_growth"] = [a - b for a, b in zip(server.size(), before)]

        # Failed logins with 60 KB user names, no account needed.
        counter = iter(range(10 ** 9))
        long_name = lambda: "n%d" % next(counter) + "x" * 60000
        before = server.size()
        sent = flood(server.port, args.logins, args.threads,
                     lambda: "login=%s&pass=wrong&cmd=getTourList&productid=5" % long_name())
        results["login_requests"] = sent
        results["login_growth"] = [a - b for a, b in zip(server.size(), before)]

        # The forged games, each from an account of its own where the forgery needs one.
        score, days, log = real_game()
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        last_end = int(log[log.rindex("/A5") + 3:-1], 16)
        empty = "A1%X/A64D2/A5%X/" % (last_end + 2, last_end + 2)
        empty_days = "%.6f" % ((last_end + 3) / 86400)
        forgeries = [
            ("40 empty levels, score -1", game_body("eve", 1, -1, "A11/A61/A51/" * 40, "0.000012")),
            ("real game + empty levels, score -1", game_body("eve", 1, -1, log + empty * 30, empty_days)),
            ("real game (Ann)", game_body("ann", 1, score, log, days)),
            ("Ann's game under Bob, 62x", game_body("bob", 1, score * 62, log, days)),
            # One level from 30 s to 40 s, sent at once: 8 to 9 minutes before the start.
            ("game 8 min before start", game_body("eve", 2, 5000, "A11E/A64D2/9/A528/", "0.000475")),
        ]
        results["forgeries"] = []
        for label, body in forgeries:
            reply = post(connection, body)
            results["forgeries"].append((label, reply.split("%")[0], reply))
        table = post(connection, "login=ann&pass=%s&cmd=getTourTable&tour=1&productid=5" % PASSWORD)
        results["top"] = ", ".join(row.replace("#|", " ").rstrip("|") for row in table.split("<br>")[1:4] if row)
        table = post(connection, "login=ann&pass=%s&cmd=getTourTable&tour=2&productid=5" % PASSWORD)
        results["top_soon"] = ", ".join(row.replace("#|", " ").rstrip("|") for row in table.split("<br>")[1:4] if row)
        return results
    finally:
        if server.process:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--flood", type=float, default=10, help="seconds of the failing-log flood (10)")
    parser.add_argument("--logins", type=float, default=15, help="seconds of the long-name logins (15)")
    parser.add_argument("--threads", type=int, default=8, help="connections of each flood (8)")
    parser.add_argument("servers", nargs="+", help="NAME=PATH of a quellorbit-server executable")
    args = parser.parse_args()
    for item in args.servers:
        name, _, binary = item.partition("=")
        results = measure(name, binary, args)
        mb = 1024 * 1024
        for key, what, seconds in (("flood", "62 KB failing logs", args.flood), ("bound", "32 KB failing logs", args.flood),
                                   ("login", "60 KB user names", args.logins)):
            growth = results[key + "_growth"]
            print("%s: %s, %gs: %d requests, database file +%.2f MB, WAL +%.2f MB" %
                  (name, what, seconds, results[key + "_requests"], growth[0] / mb, growth[1] / mb))
        for label, state, reply in results["forgeries"]:
            print("%s: %-36s %s" % (name, label, reply[:110]))
        print("%s: top of the table: %s; of the tournament not yet started: %s" %
              (name, results["top"], results["top_soon"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
