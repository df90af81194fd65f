#!/usr/bin/env python3
"""The tournament server's fault suite: several server processes on one PostgreSQL behind
nginx, each in a network namespace of its own, under load, through kills, partitions, delay, a
database restart and a full database disk. After each fault: no acknowledged game lost or
stored twice, every best game right, and how long the faulted process took to answer again.

    tools/fault-suite/faults.py [--build DIR] [--short] [--only NAME[,NAME]] [--table FILE]

Runs as root (namespaces, nftables, mounts). Nothing leaves the machine: every address is on a
bridge inside a namespace made here, and everything made here is removed at the end, also on
failure or Ctrl-C. --short is the bounded run of .ci/run (kill -9 and a partition, a short
load). See docs/server-scaling.md, "The fault suite".
"""
import argparse
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import client  # noqa: E402  (the game log the probe sends)

PG = "/usr/lib/postgresql/15/bin"
NET = "10.99.0."       # the bridge's network
SLOW_NET = "10.98.0."  # s1's own path to the database, through a vde wirefilter
NODES = {"db": NET + "2", "db2": NET + "3", "s1": NET + "11", "s2": NET + "12", "s3": NET + "13", "lb": NET + "20",
         "cl": NET + "30"}
SERVERS = ["s1", "s2", "s3"]
PORT = 8081
PLAYERS = 40          # through nginx
DIRECT_PLAYERS = 8    # straight to s2 and s3: the players a fault of s1 must spare
FAULTED_PLAYERS = 4   # straight to s1, the process the faults hit
PROBE_PLAYER = PLAYERS + DIRECT_PLAYERS + FAULTED_PLAYERS
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def log(message):
    print("faults: " + message, flush=True)


def run(command, check=True, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if check and result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command), result.returncode, result.stdout.strip()))
    return result.stdout


class Lab:
    """The namespaces, the database, the servers and nginx; `close` removes all of it."""

    def __init__(self, build, work):
        self.server = os.path.join(build, "server", "quellorbit-server")
        self.work = work
        self.tag = "qf%04x" % (os.getpid() % 0x10000)
        self.namespaces = []
        self.processes = {}
        self.mounted = []
        self.probe_games = 0
        self.pids = []  # daemons that are not our children (vde, wirefilter)
        self.db_password = secrets.token_urlsafe(18)
        self.player_password = secrets.token_urlsafe(12) + "-"
        self.replication_password = secrets.token_urlsafe(18)
        self.pgdata = os.path.join(work, "pgdisk", "data")
        self.socket_dir = os.path.join(work, "sock")
        self.replica_data = os.path.join(work, "replica", "data")
        self.replica_socket = os.path.join(work, "replica", "sock")
        self.active_socket = self.socket_dir  # where the checks read: the primary, or the promoted replica

    # --- network ---------------------------------------------------------------------------

    def ns(self, node):
        return "%s-%s" % (self.tag, node)

    def in_ns(self, node, command):
        return ["ip", "netns", "exec", self.ns(node)] + command

    def make_network(self):
        # Namespaces of this tag are left by an earlier run of the same process id that was
        # killed outright: nothing of theirs runs any more.
        for line in run(["ip", "netns", "list"]).splitlines():
            if line.startswith(self.tag + "-"):
                subprocess.run(["ip", "netns", "del", line.split()[0]], stderr=subprocess.DEVNULL)
        hub = self.ns("hub")
        run(["ip", "netns", "add", hub])
        self.namespaces.append(hub)
        run(["ip", "-n", hub, "link", "set", "lo", "up"])
        run(["ip", "-n", hub, "link", "add", "br0", "type", "bridge"])
        run(["ip", "-n", hub, "link", "set", "br0", "up"])
        for node, address in NODES.items():
            name = self.ns(node)
            run(["ip", "netns", "add", name])
            self.namespaces.append(name)
            run(["ip", "-n", name, "link", "set", "lo", "up"])
            run(["ip", "-n", hub, "link", "add", "v" + node, "type", "veth", "peer", "name", "eth0", "netns", name])
            run(["ip", "-n", hub, "link", "set", "v" + node, "master", "br0", "up"])
            run(["ip", "-n", name, "addr", "add", address + "/24", "dev", "eth0"])
            run(["ip", "-n", name, "link", "set", "eth0", "up"])
        # s1 reaches the database over a path of its own: a tap in each namespace, two vde
        # switches and a wirefilter between them, whose delay the delay fault sets.
        for node, address in (("db", SLOW_NET + "2"), ("s1", SLOW_NET + "11")):
            sw = os.path.join(self.work, "vde-" + node)
            pidfile = sw + ".pid"
            run(self.in_ns(node, ["vde_switch", "-tap", "tap0", "-s", sw, "-d", "-p", pidfile]))
            for _ in range(50):
                if os.path.exists(pidfile) and os.path.getsize(pidfile) > 0:
                    break
                time.sleep(0.1)
            self.pids.append(int(open(pidfile).read()))
            run(["ip", "-n", self.ns(node), "addr", "add", address + "/24", "dev", "tap0"])
            run(["ip", "-n", self.ns(node), "link", "set", "tap0", "up"])
        self.wire_mgmt = os.path.join(self.work, "wirefilter.mgmt")
        pidfile = os.path.join(self.work, "wirefilter.pid")
        run(["wirefilter", "--vde-plug", "%s:%s" % (os.path.join(self.work, "vde-db"), os.path.join(self.work, "vde-s1")),
             "-M", self.wire_mgmt, "--daemon", "--pidfile", pidfile])
        for _ in range(50):
            if os.path.exists(pidfile) and os.path.getsize(pidfile) > 0:
                break
            time.sleep(0.1)
        self.pids.append(int(open(pidfile).read()))

    def set_delay(self, milliseconds):
        """The one-way delay of s1's path to the database (each direction)."""
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.wire_mgmt)
            s.settimeout(2)
            s.sendall(b"delay %d\n" % milliseconds)
            time.sleep(0.2)

    def nft(self, node, script):
        run(self.in_ns(node, ["nft", "-f", "-"]), input=script)

    # --- PostgreSQL ------------------------------------------------------------------------

    def start_database(self, disk_mb):
        disk = os.path.join(self.work, "pgdisk")
        os.makedirs(disk)
        run(["mount", "-t", "tmpfs", "-o", "size=%dm,mode=0700" % disk_mb, "tmpfs", disk])
        self.mounted.append(disk)
        os.makedirs(self.socket_dir)
        for path in (disk, self.socket_dir):
            shutil.chown(path, "nobody", "nogroup")
        # 1 MB WAL segments: a full disk is met within seconds, not after 16 MB of games.
        run(AS_NOBODY + [PG + "/initdb", "-D", self.pgdata, "-U", "postgres", "--auth-local=trust",
                         "--auth-host=reject", "-E", "UTF8", "--no-locale", "--wal-segsize=1",
                         "--no-instructions"], cwd=self.work)
        with open(os.path.join(self.pgdata, "postgresql.conf"), "a") as conf:
            conf.write("listen_addresses = '%s,%s'\nunix_socket_directories = '%s'\nmax_connections = 100\n"
                       "max_wal_size = 64MB\n" % (NODES["db"], SLOW_NET + "2", self.socket_dir))
        # As docs/server-scaling.md: the role in with its password from the servers' network.
        with open(os.path.join(self.pgdata, "pg_hba.conf"), "w") as hba:
            hba.write("local all postgres trust\nlocal all all reject\n"
                      "host quellorbit quellorbit 10.99.0.0/24 scram-sha-256\n"
                      "host quellorbit quellorbit 10.98.0.0/24 scram-sha-256\n"
                      "host replication replicator %s/32 scram-sha-256\n" % NODES["db2"])
        self.pg_ctl("start")
        self.psql("CREATE ROLE quellorbit LOGIN PASSWORD '%s'" % self.db_password, db="postgres")
        self.psql("CREATE DATABASE quellorbit OWNER quellorbit", db="postgres")
        self.psql("REVOKE CONNECT ON DATABASE quellorbit FROM PUBLIC", db="postgres")
        self.psql("CREATE ROLE replicator REPLICATION LOGIN PASSWORD '%s'" % self.replication_password, db="postgres")
        self.pgpass = os.path.join(self.work, "pgpass")
        with open(self.pgpass, "w") as f:
            for host in (NODES["db"], SLOW_NET + "2", NODES["db2"]):
                f.write("%s:5432:quellorbit:quellorbit:%s\n" % (host, self.db_password))
            f.write("%s:5432:replication:replicator:%s\n" % (NODES["db"], self.replication_password))
        os.chmod(self.pgpass, 0o600)
        shutil.chown(self.pgpass, "nobody", "nogroup")

    def start_replica(self):
        """A streaming replica in namespace db2, as docs/server-scaling.md sets one up."""
        os.makedirs(self.replica_socket)
        shutil.chown(os.path.dirname(self.replica_data), "nobody", "nogroup")
        shutil.chown(self.replica_socket, "nobody", "nogroup")
        env = dict(os.environ, PGPASSFILE=self.pgpass)
        run(self.in_ns("db2", AS_NOBODY + [PG + "/pg_basebackup", "-h", NODES["db"], "-U", "replicator", "-D",
                                           self.replica_data, "-R", "-X", "stream", "-c", "fast"]),
            env=env, cwd=self.work)
        with open(os.path.join(self.replica_data, "postgresql.conf"), "a") as conf:
            conf.write("listen_addresses = '%s'\nunix_socket_directories = '%s'\n" % (NODES["db2"],
                                                                                     self.replica_socket))
        # The copy has the primary's settings; the replica reads the password from PGPASSFILE.
        self.replica_ctl("start", env=env)

    def replica_ctl(self, action, env=None):
        return run(self.in_ns("db2", AS_NOBODY + [PG + "/pg_ctl", "-D", self.replica_data, "-l",
                                                  os.path.join(self.replica_socket, "postgres.log"), "-w",
                                                  "-t", "60", action]), cwd=self.work, env=env)

    def pg_ctl(self, action, check=True):
        extra = ["-m", "fast"] if action in ("stop", "restart") else []
        if action == "kill":  # a lost host: no shutdown checkpoint, no last words to the replica
            action, extra = "stop", ["-m", "immediate"]
        return run(self.in_ns("db", AS_NOBODY + [PG + "/pg_ctl", "-D", self.pgdata, "-l",
                                                 os.path.join(self.socket_dir, "postgres.log"), "-w", "-t", "60"]
                              + extra + [action]), check=check, cwd=self.work)

    def database_running(self):
        return subprocess.run(AS_NOBODY + [PG + "/pg_ctl", "-D", self.pgdata, "status"], cwd=self.work,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def psql(self, sql, db="quellorbit"):
        # On standard input: the passwords set here never appear in a command line.
        return run(AS_NOBODY + ["psql", "-X", "-q", "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-h", self.active_socket,
                                "-U", "postgres", "-d", db], input=sql + ";\n", cwd=self.work)

    def uri(self, first_host):
        # Both database hosts, the writable one taken: after a promotion nothing is reconfigured.
        return "postgresql://quellorbit@%s,%s/quellorbit?target_session_attrs=read-write" % (first_host, NODES["db2"])

    def admin(self, args, stdin=None):
        uri = self.uri(NODES["db"])
        env = dict(os.environ, PGPASSFILE=self.pgpass, TZ="UTC")
        return run(self.in_ns("db", AS_NOBODY + [self.server, "--db", uri] + args), input=stdin, env=env,
                   cwd=self.work)

    # --- servers and nginx -----------------------------------------------------------------

    def start_server(self, node):
        uri = self.uri(SLOW_NET + "2" if node == "s1" else NODES["db"])
        err = open(os.path.join(self.work, node + ".err"), "a")
        env = dict(os.environ, PGPASSFILE=self.pgpass)
        command = self.in_ns(node, AS_NOBODY + [
            self.server, "--db", uri, "serve", "--listen", "%s:%d" % (NODES[node], PORT), "--threads", "4",
            "--hash-cost", "min", "--quiet", "--games-kept", "1000000", "--trusted-proxy", NODES["lb"],
            "--max-connections-per-address", "4096"])
        self.processes[node] = subprocess.Popen(command, stdout=err, stderr=err, env=env, cwd=self.work)

    def wait_ready(self, node, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.http_status(node, "/readyz") == 200:
                return True
            time.sleep(0.1)
        return False

    def http_status(self, node, path):
        out = run(self.in_ns("cl", ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "2",
                                    "http://%s:%d%s" % (NODES[node], PORT, path)]), check=False)
        try:
            return int(out.strip() or 0)
        except ValueError:
            return 0

    def start_nginx(self, conf_text, servers_file):
        prefix = os.path.join(self.work, "nginx")
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(conf_text)
        self.nginx = ["nginx", "-p", prefix, "-c", conf]
        run(self.in_ns("lb", self.nginx + ["-t"]))
        err = open(os.path.join(prefix, "logs", "stderr"), "a")
        self.processes["nginx"] = subprocess.Popen(self.in_ns("lb", self.nginx + ["-g", "daemon off;"]),
                                                   stdout=err, stderr=err)
        # The documented readiness watcher, against this nginx.
        env = dict(os.environ, QUELLORBIT_SERVERS=" ".join("%s:%d" % (NODES[n], PORT) for n in SERVERS),
                   QUELLORBIT_SERVERS_FILE=servers_file, QUELLORBIT_NGINX_RELOAD=" ".join(self.nginx + ["-s", "reload"]))
        watcher = os.path.join(prefix, "quellorbit-readyz")
        with open(watcher, "w") as f:
            f.write(documented_block("sh"))
        os.chmod(watcher, 0o755)
        self.processes["readyz"] = subprocess.Popen(self.in_ns("lb", [watcher]), stdout=err, stderr=err, env=env)

    def close(self):
        for name, process in list(self.processes.items()):
            if process.poll() is None:
                process.kill()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    pass
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for data in (self.pgdata, self.replica_data):
            if os.path.exists(os.path.join(data, "postmaster.pid")):
                subprocess.run(AS_NOBODY + [PG + "/pg_ctl", "-D", data, "-m", "immediate", "-w", "stop"],
                               cwd=self.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in reversed(self.namespaces):
            # Whatever still runs in a namespace (a stray child) goes with it.
            pids = subprocess.run(["ip", "netns", "pids", name], stdout=subprocess.PIPE, text=True).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)
        for path in reversed(self.mounted):
            subprocess.run(["umount", "-l", path], stderr=subprocess.DEVNULL)


# --- nginx's configuration, as documented ------------------------------------------------------

def documented_block(language):
    """The first fenced block of `language` in docs/server-scaling.md."""
    text = open(os.path.join(ROOT, "docs", "server-scaling.md")).read()
    start = text.index("```%s\n" % language) + len("```%s\n" % language)
    return text[start:text.index("```", start)]


def documented_nginx(lab):
    """The nginx configuration of docs/server-scaling.md with this lab's paths and addresses:
    the servers file names the three processes, the server blocks listen on nginx's address, the
    TLS block gets a certificate made here. Returns (nginx.conf, servers file)."""
    prefix = os.path.join(lab.work, "nginx")
    os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
    cert, key = os.path.join(prefix, "cert.pem"), os.path.join(prefix, "key.pem")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=quellorbit.example",
         "-keyout", key, "-out", cert])
    servers = os.path.join(prefix, "quellorbit-servers.conf")
    with open(servers, "w") as f:
        for node in SERVERS:
            f.write("server %s:%d max_fails=3 fail_timeout=10s;\n" % (NODES[node], PORT))
    lines = []
    for line in documented_block("nginx").splitlines():
        stripped = line.strip()
        if stripped.startswith("include /etc/nginx/quellorbit-servers.conf;"):
            line = "    include %s;" % servers
        elif stripped.startswith("ssl_certificate_key "):
            line = "    ssl_certificate_key %s;" % key
        elif stripped.startswith("ssl_certificate "):
            line = "    ssl_certificate %s;" % cert
        line = line.replace("listen 80;", "listen %s:80;" % NODES["lb"])
        line = line.replace("listen 443 ssl;", "listen %s:443 ssl;" % NODES["lb"])
        lines.append(line)
    conf = ("worker_processes 2;\npid %s/nginx.pid;\nerror_log %s/logs/error.log warn;\n"
            "events { worker_connections 4096; }\n"
            "http {\n    access_log off;\n    client_body_temp_path %s/body;\n    proxy_temp_path %s/proxy;\n"
            "%s\n}\n" % (prefix, prefix, prefix, prefix, "\n".join("    " + l for l in lines)))
    return conf, servers


def check_nginx(lab):
    """The documented blocks answer: the site over TLS, the protocol over port 80, and port 80
    sends the site to https."""
    base = ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5"]
    checks = [
        (["-k", "https://%s/" % NODES["lb"]], "200"),
        (["-k", "https://%s/healthz" % NODES["lb"]], "200"),
        (["http://%s/" % NODES["lb"]], "301"),
        (["-d", "login=x&pass=y&cmd=getTourList&productid=5", "http://%s/tamon/taGamePort.jsp" % NODES["lb"]], "200"),
        (["-k", "-d", "login=x&pass=y&cmd=getTourList&productid=5",
          "https://%s/tamon/taGamePort.jsp" % NODES["lb"]], "200"),
    ]
    for extra, want in checks:
        got = run(lab.in_ns("cl", base + extra), check=False).strip()
        if got != want:
            raise RuntimeError("nginx: %s answered %s, not %s" % (extra[-1], got, want))


# --- one fault ---------------------------------------------------------------------------------

def new_tournament(lab, title):
    start = time.strftime("%Y-%m-%d %H:%M", time.gmtime(time.time() - 120))
    lab.admin(["tour", "add", "--title", title, "--start", start, "--days", "2", "--seed", str(secrets.randbelow(1 << 30))])
    row = lab.psql("SELECT id, start_utc, seed FROM tournament ORDER BY id DESC LIMIT 1").split()
    return {"id": int(row[0]), "start": int(row[1]), "seed": int(row[2])}


def probe_until_acknowledged(lab, tour, node, acks_path, timeout):
    """Sends games straight to `node` until one is acknowledged; the seconds that took."""
    began = time.time()
    name = "player%d" % PROBE_PLAYER
    password = lab.player_password + str(PROBE_PLAYER)
    with open(acks_path, "a") as acks:
        while time.time() - began < timeout:
            lab.probe_games += 1
            number = lab.probe_games
            start_s = int(time.time()) - tour["start"] - 3
            game = client.game_log(PROBE_PLAYER * 1000000 + number, start_s, tour["seed"])
            body = "login=%s&pass=%s&productid=5&cmd=setTourGame&tour=%d&score=%d&log=%s&time=%.6f" % (
                name, password, tour["id"], number, game, (start_s + 2) / 86400.0)
            out = run(lab.in_ns("cl", ["curl", "-s", "--max-time", "3", "--data-binary", "@-",
                                       "http://%s:%d/tamon/taGamePort.jsp" % (NODES[node], PORT)]),
                      check=False, input=body)
            if out.startswith("STATE=OK%"):
                acks.write("%s\t%s\t%d\t%s\t%.3f\n" % (name, game, number, "1" if "KEPT=1" in out else "0", time.time()))
                return time.time() - began
            time.sleep(0.1)
    return None


def percentile(values, fraction):
    if not values:
        return None
    values = sorted(values)
    return values[min(len(values) - 1, int(fraction * len(values)))]


def verify(lab, tour, out):
    """Compares the acknowledged games with the database: lost, stored twice, bests."""
    acked = {}
    for name in ("acks.tsv", "probe.tsv"):
        path = os.path.join(out, name)
        if os.path.exists(path):
            for line in open(path):
                player, game, score, _, _ = line.rstrip("\n").split("\t")
                acked.setdefault((player, game), []).append(int(score))
    rows = lab.psql("SELECT account_name, log, score, state, count(*) FROM submission WHERE tour_id = %d "
                    "GROUP BY account_name, log, score, state" % tour["id"])
    stored = {}
    for line in rows.splitlines():
        player, game, score, state, count = line.split("\t")
        stored.setdefault((player, game), []).append((int(score), state, int(count)))
    lost = [key for key in acked if not any(s[1] == "OK" for s in stored.get(key, []))]
    duplicated = sum(sum(s[2] for s in v) - 1 for v in stored.values() if sum(s[2] for s in v) > 1)
    # The best of each player is the highest of its accepted games, and no lower than any
    # acknowledged one.
    bests = {}
    for line in lab.psql("SELECT a.name, b.score, s.score, s.state FROM best_game b JOIN account a ON a.id = "
                         "b.account_id LEFT JOIN submission s ON s.id = b.submission_id WHERE b.tour_id = %d"
                         % tour["id"]).splitlines():
        player, score, sub_score, sub_state = line.split("\t")
        bests[player] = (int(score), sub_score, sub_state)
    highest = {}
    for (player, _), values in stored.items():
        for score, state, _ in values:
            if state == "OK":
                highest[player] = max(highest.get(player, -1), score)
    wrong_bests = 0
    for player, top in highest.items():
        best = bests.get(player)
        if best is None or best[0] != top or best[1] != str(top) or best[2] != "OK":
            wrong_bests += 1
    for (player, _), scores in acked.items():
        if player in bests and bests[player][0] < max(scores):
            wrong_bests += 1
    return {"acknowledged": len(acked), "lost": len(lost), "duplicated": duplicated, "wrong_bests": wrong_bests,
            "lost_examples": lost[:3]}


def check_the_check(lab, tour, out):
    """Spoils the last fault's tournament on purpose — one acknowledged game removed, one stored
    twice, one best lowered — and makes sure `verify` reports each; raises when it does not."""
    players = []
    for line in open(os.path.join(out, "acks.tsv")):
        player, game = line.split("\t")[:2]
        if player not in [p for p, _ in players]:
            players.append((player, game))
        if len(players) == 3:
            break
    (gone, gone_log), (twice, twice_log), (lowered, _) = players
    lab.psql("DELETE FROM submission WHERE tour_id = %d AND account_name = '%s' AND log = '%s'"
             % (tour["id"], gone, gone_log))
    lab.psql("INSERT INTO submission (tour_id, account_id, account_name, score, time_s, log, received_utc, state, "
             "reason, kept) SELECT tour_id, account_id, account_name, score, time_s, log, received_utc, state, reason, "
             "0 FROM submission WHERE tour_id = %d AND account_name = '%s' AND log = '%s'"
             % (tour["id"], twice, twice_log))
    lab.psql("UPDATE best_game SET score = score - 1 WHERE tour_id = %d AND account_id = "
             "(SELECT id FROM account WHERE name = '%s')" % (tour["id"], lowered))
    spoiled = verify(lab, tour, out)
    if spoiled["lost"] < 1 or spoiled["duplicated"] < 1 or spoiled["wrong_bests"] < 1:
        raise RuntimeError("the check missed a spoiled tournament: %s" % json.dumps(spoiled))
    log("the check sees a lost game, a duplicate and a wrong best made on purpose")


def fault_scenario(lab, spec, args, index):
    name, duration, begin, end = spec["name"], spec["duration"], spec["begin"], spec["end"]
    out = os.path.join(lab.work, "run-%02d" % index)
    os.makedirs(out)
    tour = new_tournament(lab, "Fault %d" % index)
    before = args.before
    after = args.after
    env = dict(os.environ, FAULT_PASSWORD_PREFIX=lab.player_password)
    client_cmd = lab.in_ns("cl", [sys.executable, os.path.join(HERE, "client.py"), "--tour", str(tour["id"]),
                                  "--tour-start", str(tour["start"]), "--tour-seed", str(tour["seed"]),
                                  "--proxy", "%s:80" % NODES["lb"],
                                  "--direct", ",".join("%s:%d" % (NODES[n], PORT) for n in ("s2", "s3")),
                                  "--faulted", "%s:%d" % (NODES["s1"], PORT),
                                  "--faulted-players", str(FAULTED_PLAYERS),
                                  "--players", str(PLAYERS), "--direct-players", str(DIRECT_PLAYERS),
                                  "--seconds", str(before + duration + after), "--out", out])
    log("%s: %d s of load, the fault after %d s for %d s" % (name, before + duration + after, before, duration))
    load = subprocess.Popen(client_cmd, env=env)
    time.sleep(before)
    t0 = time.time()
    begin(lab)
    time.sleep(max(0, duration - (time.time() - t0)))
    end(lab)
    t1 = time.time()
    recovery = probe_until_acknowledged(lab, tour, spec.get("probe", "s1"), os.path.join(out, "probe.tsv"), 60)
    if load.wait(timeout=before + duration + after + 120) != 0:
        raise RuntimeError("%s: the client failed" % name)
    result = verify(lab, tour, out)
    summary = json.load(open(os.path.join(out, "summary.json")))
    direct, direct_before, faulted, failed, kinds = [], [], [], 0, {}
    for line in open(os.path.join(out, "samples.tsv")):
        started, group, _, ok, ms, outcome = line.rstrip("\n").split("\t")
        # Before: after the players' first logins (verified, then cached), up to the fault.
        if summary["started"] + 2 <= float(started) < t0 and group == "direct":
            direct_before.append(float(ms))
        if t0 <= float(started) <= t1:
            if group == "direct":
                direct.append(float(ms))
            elif group == "faulted":
                faulted.append(float(ms))
            elif ok == "0":
                failed += 1
                kinds[outcome] = kinds.get(outcome, 0) + 1
    result.update({"fault": name, "duration": t1 - t0, "p99": percentile(direct, 0.99), "p99_before": percentile(direct_before, 0.99),
                   "faulted_p99": percentile(faulted, 0.99), "faulted_max": max(faulted, default=None),
                   "direct_samples": len(direct), "failed_during": failed, "failures": kinds, "recovery": recovery,
                   "counts": summary["counts"], "unacknowledged_at_end": summary["unacknowledged_at_end"]})
    log("%s: %s" % (name, json.dumps(result)))
    result["tour"], result["out"] = tour, out
    return result


# --- the faults ----------------------------------------------------------------------------------

def kill_server(sig):
    def begin(lab):
        lab.processes["s1"].send_signal(sig)
        lab.processes["s1"].wait(30)
    return begin


def restart_server(lab):
    lab.start_server("s1")


PARTITION = """table inet faultsuite {
    chain output { type filter hook output priority 0; tcp dport 5432 drop; }
    chain input { type filter hook input priority 0; tcp sport 5432 drop; }
}
"""


def partition(lab):
    lab.nft("s1", PARTITION)


def heal(lab):
    lab.nft("s1", "delete table inet faultsuite\n")


def database_stop(lab):
    lab.pg_ctl("stop")


def database_start(lab):
    lab.pg_ctl("start")


def fill_disk(lab):
    lab.filler = os.path.join(lab.work, "pgdisk", "filler")
    f = open(lab.filler, "wb", buffering=0)
    for size in (1 << 20, 4096, 512):
        chunk = b"\0" * size
        try:
            while True:
                f.write(chunk)
        except OSError:
            pass
    f.close()


def free_disk(lab):
    os.remove(lab.filler)
    # PostgreSQL stops when it cannot write its log; it is started again as an operator would.
    time.sleep(0.5)
    if not lab.database_running():
        log("full disk: PostgreSQL had stopped; starting it again")
        lab.pg_ctl("start")


def lose_primary(lab):
    lab.pg_ctl("kill")


def promote_replica(lab):
    lab.replica_ctl("promote")
    lab.active_socket = lab.replica_socket


FAULTS = [
    {"name": "kill -9 of a server process", "duration": 10, "begin": kill_server(signal.SIGKILL),
     "end": restart_server},
    {"name": "SIGTERM of a server process under load", "duration": 10, "begin": kill_server(signal.SIGTERM),
     "end": restart_server},
    {"name": "a server process partitioned from the database", "duration": 20, "begin": partition, "end": heal},
    {"name": "100 ms round trip between a server process and the database", "duration": 20,
     "begin": lambda lab: lab.set_delay(50), "end": lambda lab: lab.set_delay(0)},
    {"name": "database restart", "duration": 10, "begin": database_stop, "end": database_start, "probe": "s2"},
    {"name": "database disk full", "duration": 15, "begin": fill_disk, "end": free_disk, "probe": "s2"},
    # Last: afterwards the replica is the database.
    {"name": "database lost, its streaming replica promoted", "duration": 10, "begin": lose_primary,
     "end": promote_replica, "probe": "s2"},
]
SHORT = ["kill -9 of a server process", "a server process partitioned from the database"]


def table(results):
    builds = sorted({r["server"] for r in results}, key=[r["server"] for r in results].index)
    if len(builds) > 1:
        lines = []
        for build in builds:
            lines += ["", "%s:" % build, ""] + table([r for r in results if r["server"] == build]).splitlines()
        return "\n".join(lines[1:])
    lines = ["| fault | duration | acknowledged | lost | duplicated | wrong bests | failed via nginx during the "
             "fault | other players' p99 during the fault (before it) | the faulted process's p99 (slowest) | "
             "recovery |", "|---|---|---|---|---|---|---|---|---|---|"]
    for r in results:
        p99 = "-" if r["p99"] is None else "%.0f ms (%.0f)" % (r["p99"], r["p99_before"] or 0)
        faulted = "-" if r["faulted_p99"] is None else "%.0f ms (%.0f)" % (r["faulted_p99"], r["faulted_max"])
        recovery = "%.1f s" % r["recovery"] if r["recovery"] is not None else "none in 60 s"
        lines.append("| %s | %.0f s | %d | %d | %d | %d | %d | %s | %s | %s |" % (
            r["fault"], r["duration"], r["acknowledged"], r["lost"], r["duplicated"], r["wrong_bests"],
            r["failed_during"], p99, faulted, recovery))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--before", metavar="BUILD",
                        help="first run the faults with this build's server (an older tree), then with --build's, "
                             "in the same set-up: a before and after in one run")
    parser.add_argument("--short", action="store_true", help="the bounded run: kill -9 and a partition")
    parser.add_argument("--only", default="", help="comma-separated words picking faults by name")
    parser.add_argument("--fault-seconds", type=float, help="every fault lasts this long")
    parser.add_argument("--table", help="also write the table (Markdown) here")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs) after the run")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("faults: runs as root (network namespaces, nftables, a tmpfs)")
    for program in ("nginx", "nft", "vde_switch", "wirefilter", "curl", "openssl", PG + "/initdb"):
        if shutil.which(program) is None:
            sys.exit("faults: %s is missing (tools/install-deps.sh all)" % program)
    builds = ([os.path.abspath(args.before)] if args.before else []) + [os.path.abspath(args.build)]
    for build in builds:
        if not os.access(os.path.join(build, "server", "quellorbit-server"), os.X_OK):
            sys.exit("faults: %s/server/quellorbit-server is missing (build first)" % build)
    faults = FAULTS
    if args.short:
        faults = [f for f in FAULTS if f["name"] in SHORT]
        args.before, args.after = 3, 5
        for f in faults:
            f["duration"] = 8
    else:
        args.before, args.after = 5, 10
    if args.fault_seconds:
        for f in faults:
            f["duration"] = args.fault_seconds
    if args.only:
        words = args.only.split(",")
        faults = [f for f in faults if any(w in f["name"] for w in words)]

    work = tempfile.mkdtemp(prefix="qo-faults.")
    os.chmod(work, 0o755)
    lab = Lab(builds[0], work)  # the oldest makes the schema; a newer one migrates it
    results = []
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failure = None
    try:
        lab.make_network()
        lab.start_database(192)
        lab.start_replica()
        for p in range(PROBE_PLAYER + 1):
            lab.admin(["user", "add", "player%d" % p, "--alias", "P%d" % p, "--hash-cost", "min"],
                      stdin=lab.player_password + str(p) + "\n")
        index = 0
        for build in builds:
            # Each build's processes on the same database, nginx and network.
            for node in SERVERS:
                if node in lab.processes and lab.processes[node].poll() is None:
                    lab.processes[node].terminate()
                    lab.processes[node].wait(30)
            lab.server = os.path.join(build, "server", "quellorbit-server")
            for node in SERVERS:
                lab.start_server(node)
            for node in SERVERS:
                if not lab.wait_ready(node):
                    raise RuntimeError("%s (%s) is not ready: %s" % (node, lab.server,
                                                                     open(os.path.join(work, node + ".err")).read()))
            if "nginx" not in lab.processes:
                lab.start_nginx(*documented_nginx(lab))
                time.sleep(1)
            check_nginx(lab)
            last = build == builds[-1]
            for spec in faults:
                if spec is FAULTS[-1] and not last:
                    continue  # the fail-over leaves no replica for a later pass
                result = fault_scenario(lab, spec, args, index)
                result["server"] = build
                result["judged"] = last
                results.append(result)
                index += 1
                for node in SERVERS:
                    if not lab.wait_ready(node, 60):
                        raise RuntimeError("%s is not ready after %s" % (node, spec["name"]))
        if results:
            check_the_check(lab, results[-1]["tour"], results[-1]["out"])
    except Exception as error:  # the table of what ran is still shown
        failure = "%s: %s" % (type(error).__name__, error)
        log("FAILED: " + failure)
    finally:
        lab.close()
        if args.keep:
            log("logs kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(table(results))
    if args.table:
        with open(args.table, "w") as f:
            f.write(table(results) + "\n")
    # With --before, the older server's results are figures to compare, not the verdict.
    bad = [r for r in results if r["judged"] and (r["lost"] or r["duplicated"] or r["wrong_bests"] or r["recovery"] is None
           or r["acknowledged"] == 0 or r["counts"].get("refused"))]
    for r in bad:
        log("FAILED: %s: %s" % (r["fault"], json.dumps({k: v for k, v in r.items() if k not in ("tour", "out")})))
    return 1 if bad or failure else 0


if __name__ == "__main__":
    sys.exit(main())
