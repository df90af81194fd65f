#!/usr/bin/python3
"""The tournament server's web pages in a real browser.

Starts quellorbit-server on a free loopback port with a fresh database, then drives Debian's
chromium through chromedriver (python3-selenium) the way a person would: the overview, the page
of an address the site does not have (its own 404), sign-up (an alias of "<script>" refused
first), log-out and log-in, choosing an alias; a game sent by the game's protocol (a real game log); the tournament's table, the player's page and the JSON
twin; the account page framed by a page of another port (it must not show), and "Log out
everywhere" ending a second browser's session too. Checks what the pages show (the DOM), never
pixels, and saves screenshots at a phone width (390 px) and a desktop width (1280 px) into
--screenshots.

Exit status: 0 passed, 1 failed, 77 skipped (chromium or chromedriver not installed).
"""

import argparse
import calendar
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIP = 77
PHONE_WIDTH = 390
DESKTOP_WIDTH = 1280
WAIT_SECONDS = 15
PASSWORD = "correct horse"


def find_browser():
    """Chromium and its driver as Debian installs them; None for a missing one."""
    chromium = shutil.which("chromium") or next(
        (p for p in ("/usr/bin/chromium", "/usr/lib/chromium/chromium") if os.path.exists(p)), None)
    driver = shutil.which("chromedriver") or next(
        (p for p in ("/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver") if os.path.exists(p)), None)
    return chromium, driver


def real_games(path):
    """The recorded games: (score, days, start, end, log) per line."""
    games = []
    with open(path, encoding="ascii") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            score, days, start, end, log = line.rstrip("\n").split("\t")
            games.append((int(score), days, int(start), int(end), log))
    return games


class Server:
    """quellorbit-server serving a fresh database on a free loopback port."""

    def __init__(self, binary, folder):
        self.binary = binary
        self.db = os.path.join(folder, "server.sqlite3")
        self.env = dict(os.environ, TZ="UTC")
        self.log_path = os.path.join(folder, "server.log")
        self.process = None
        self.port = None

    def admin(self, *words, stdin=None):
        result = subprocess.run([self.binary, "--db", self.db, *words], input=stdin, env=self.env,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError("admin %s failed: %s%s" % (words, result.stdout, result.stderr))
        return result.stdout

    def start(self):
        self.log = open(self.log_path, "w+")
        self.process = subprocess.Popen(
            [self.binary, "--db", self.db, "serve", "--listen", "127.0.0.1:0", "--hash-cost", "min"],
            stdout=self.log, stderr=self.log, env=self.env)
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            with open(self.log_path) as text:
                found = re.search(r"\(port (\d+)\)", text.read())
            if found:
                self.port = int(found.group(1))
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("the server did not start: " + open(self.log_path).read())

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)


def send_game(server, name, password, tour, game):
    """One game as the game sends it (setTourGame); gives the reply's text."""
    score, days, _, _, log = game
    body = "login=%s&pass=%s&cmd=setTourGame&tour=%d&score=%d&log=%s&time=%s&productid=5" % (
        urllib.parse.quote_plus(name), urllib.parse.quote_plus(password), tour, score, log, days)
    request = urllib.request.Request(server.url("/tamon/taGamePort.jsp"), data=body.encode("ascii"),
                                     headers={"Content-Type": "application/x-www-form-urlencoded"})
    with urllib.request.urlopen(request, timeout=WAIT_SECONDS) as reply:
        return reply.read().decode("latin-1")


class FramingPage:
    """Another site on another loopback port whose page frames `target`."""

    def __init__(self, target):
        import http.server
        import threading
        page = ('<!doctype html><title>framer</title><iframe src="%s" width="600" height="400"></iframe>'
                % target).encode("utf-8")

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *arguments):
                pass

        self.httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class SecondBrowser:
    """A second visitor with cookies of its own (urllib), filling in the forms as shown."""

    def __init__(self, server):
        import http.cookiejar
        self.server = server
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

    def get(self, path):
        with self.opener.open(self.server.url(path), timeout=WAIT_SECONDS) as answer:
            return answer.read().decode("utf-8")

    def log_in(self, name, password):
        page = self.get("/account")
        token = re.search(r'action="/account/login">\s*<input type="hidden" name="token" value="([0-9a-f]+)"', page)
        if not token:
            return False
        body = urllib.parse.urlencode({"token": token.group(1), "name": name, "password": password})
        with self.opener.open(self.server.url("/account/login"), body.encode("ascii"), timeout=WAIT_SECONDS) as answer:
            return "<h1>Your account</h1>" in answer.read().decode("utf-8")


def utc_minute(seconds):
    return time.strftime("%Y-%m-%d %H:%M", time.gmtime(seconds))


class Check:
    """Counts what was checked; the first failure ends the run with a clear message."""

    def __init__(self):
        self.count = 0

    def __call__(self, condition, what):
        self.count += 1
        if not condition:
            raise AssertionError(what)


def run(args):
    chromium, chromedriver = find_browser()
    if not chromium or not chromedriver:
        print("SKIP: the browser test needs Debian's chromium and chromium-driver "
              "(tools/install-deps.sh installs them); found chromium=%s chromedriver=%s"
              % (chromium, chromedriver))
        return SKIP
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    check = Check()
    os.makedirs(args.screenshots, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="qo-browser-")
    server = Server(args.server, folder)
    driver = None
    try:
        games = real_games(args.games)
        week = [g for g in games if g[3] - g[2] == 7 * 86400][:3]
        check(len(week) == 3, "three recorded games of a week-long tournament")
        now = int(time.time())
        server.admin("tour", "add", "--title", "Cup & Co", "--start", utc_minute(now - 2 * 86400), "--days", "7",
                     "--seed", "1234", "--replays", "off")  # the seed the recorded games were played with
        server.admin("tour", "add", "--title", "Night owls", "--start", utc_minute(now + 3 * 86400 + 120), "--days", "2")
        server.admin("tour", "add", "--title", "December sprint", "--start", utc_minute(now - 5 * 86400),
                     "--days", "1")
        for name, alias in (("mira", "Mira"), ("tomas", "Tomas K.")):
            server.admin("user", "add", name, "--alias", alias, "--hash-cost", "min",
                         stdin=PASSWORD + "\n" + PASSWORD + "\n")
        server.start()
        check(send_game(server, "mira", PASSWORD, 1, week[1]).startswith("STATE=OK"), "Mira's game is taken")
        check(send_game(server, "tomas", PASSWORD, 1, week[2]).startswith("STATE=OK"), "Tomas' game is taken")

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=%d,900" % DESKTOP_WIDTH, "--user-data-dir=" + os.path.join(folder, "profile")):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
        driver.set_page_load_timeout(WAIT_SECONDS)
        wait = WebDriverWait(driver, WAIT_SECONDS)

        def open_page(path):
            driver.get(server.url(path))
            wait.until(lambda d: d.execute_script("return document.readyState") == "complete")

        def shoot(name):
            """The whole page at both widths."""
            for label, width, mobile in (("phone", PHONE_WIDTH, True), ("desktop", DESKTOP_WIDTH, False)):
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                       {"width": width, "height": 800, "deviceScaleFactor": 1, "mobile": mobile})
                height = driver.execute_script("return document.documentElement.scrollHeight")
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                       {"width": width, "height": max(height, 400), "deviceScaleFactor": 1,
                                        "mobile": mobile})
                inner = driver.execute_script("return window.innerWidth")
                check(inner == width, "the page is shown %d px wide (got %s)" % (width, inner))
                overflow = driver.execute_script(
                    "return document.documentElement.scrollWidth > document.documentElement.clientWidth")
                check(not overflow, "%s at %d px: nothing sticks out sideways" % (name, width))
                driver.save_screenshot(os.path.join(args.screenshots, "%s-%s.png" % (name, label)))
            driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

        def text(selector):
            return driver.find_element(By.CSS_SELECTOR, selector).text

        def fill(values):
            for field, value in values.items():
                element = driver.find_element(By.NAME, field)
                element.clear()
                element.send_keys(value)

        # The overview: the running cup with its players and best score, the coming and the ended one.
        open_page("/")
        check(text("h1") == "Tournaments", "the overview's heading")
        check(driver.execute_script("return document.scripts.length") == 0, "no script on the page")
        rows = [r.text for r in driver.find_elements(By.CSS_SELECTOR, "table tbody tr")]
        check(any(r.startswith("Cup & Co") and "10060" in r for r in rows), "the cup and its best score: %s" % rows)
        check(any(r.startswith("Night owls") and "in 3 d" in r for r in rows), "the coming tournament: %s" % rows)
        check(any(r.startswith("December sprint") for r in rows), "the ended tournament: %s" % rows)
        shoot("home")

        # An address the site has no page for: its own 404 page, framed and styled like the others,
        # with a way back.
        open_page("/no/such/page")
        check(text("h1") == "Page not found", "the not-found page's heading")
        check(driver.execute_script("return document.styleSheets.length") == 1, "the site's stylesheet is used")
        check(driver.execute_script("return getComputedStyle(document.querySelector('header')).display") == "flex",
              "the header is laid out by the stylesheet")
        shoot("not-found")
        driver.find_element(By.LINK_TEXT, "See the tournaments").click()
        wait.until(lambda d: d.find_elements(By.TAG_NAME, "h1") and d.find_element(By.TAG_NAME, "h1").text ==
                   "Tournaments")
        check(driver.current_url == server.url("/"), "the link leads to the overview")

        # Sign-up: the alias "<script>" is refused and shown as text; then an account without alias.
        driver.find_element(By.LINK_TEXT, "Sign up").click()
        wait.until(lambda d: d.find_elements(By.NAME, "password2"))
        fill({"name": "alice", "password": PASSWORD, "password2": PASSWORD, "alias": "<script>"})
        driver.find_element(By.CSS_SELECTOR, "form button").click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "p.error"))
        check("holds '<'" in text("p.error"), "the refusal names the '<': " + text("p.error"))
        check(driver.find_element(By.NAME, "alias").get_attribute("value") == "<script>",
              "the alias typed comes back as text")
        check(driver.execute_script("return document.scripts.length") == 0, "no script came into the page")
        shoot("signup-refused")
        fill({"password": PASSWORD, "password2": PASSWORD, "alias": ""})
        driver.find_element(By.CSS_SELECTOR, "form button").click()
        wait.until(lambda d: "/account" in d.current_url)
        check("Welcome!" in text("main"), "the new account is welcomed")
        check("No alias yet" in text("main"), "the account has no alias yet")
        session = [c for c in driver.get_cookies() if c["name"] == "qo_session"]
        check(session and session[0]["httpOnly"] and session[0].get("sameSite") == "Lax",
              "the session cookie is HttpOnly and SameSite=Lax: %s" % session)
        check(driver.execute_script("return document.cookie") == "", "no cookie is readable by a script")

        # The game is told the alias is missing until one is set.
        check(send_game(server, "alice", PASSWORD, 1, week[0]).startswith("STATE=USER_NO_ALIAS"),
              "a game without alias is refused")

        # Log out, log in again, choose the alias.
        driver.find_element(By.XPATH, "//form[@action='/account/logout']//button").click()
        wait.until(lambda d: d.find_elements(By.LINK_TEXT, "Log in"))
        driver.find_element(By.LINK_TEXT, "Log in").click()
        wait.until(lambda d: d.find_elements(By.NAME, "password"))
        fill({"name": "alice", "password": "wrong password"})
        driver.find_element(By.CSS_SELECTOR, "form button").click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "p.error"))
        check(text("p.error") == "Wrong user name or password.", "a wrong password is told")
        fill({"password": PASSWORD})
        driver.find_element(By.CSS_SELECTOR, "form button").click()
        wait.until(lambda d: "done=login" in d.current_url)
        check("You are logged in." in text("main"), "logged in")
        fill({"alias": "Alice & Co"})
        driver.find_element(By.XPATH, "//form[@action='/account/alias']//button").click()
        wait.until(lambda d: "done=alias" in d.current_url)
        check("Your alias is saved." in text("main"), "the alias is saved")
        check(driver.find_element(By.CSS_SELECTOR, "nav").text.endswith("Alice & Co"), "the header names the alias")
        shoot("account")

        # The game sends its result; the table shows it.
        reply = send_game(server, "alice", PASSWORD, 1, week[0])
        check(reply.startswith("STATE=OK%KEPT=1%"), "Alice's game is kept: " + reply)
        open_page("/")
        driver.find_element(By.LINK_TEXT, "Cup & Co").click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "table.scores"))
        check(text("h1") == "Cup & Co", "the table's heading")
        check("4 games received, 3 players." in text("main"), "games received and players: " + text("main"))
        cells = [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                 for tr in driver.find_elements(By.CSS_SELECTOR, "table.scores tbody tr")]
        check([c[:3] for c in cells] == [["1", "Alice & Co", "10410"], ["2", "Mira", "10060"],
                                         ["3", "Tomas K.", "4370"]], "the table's rows: %s" % cells)
        check(all(re.match(r"^\d+ (min|h|d) ago\n\d{4}-\d\d-\d\d \d\d:\d\d$", c[3]) for c in cells),
              "each game's time as a reader says it, and its date: %s" % [c[3] for c in cells])
        shoot("table")

        driver.find_element(By.CSS_SELECTOR, "table.scores a").click()
        wait.until(lambda d: d.find_elements(By.TAG_NAME, "h1") and d.find_element(By.TAG_NAME, "h1").text ==
                   "Alice & Co")
        check("Cup & Co\n10410" in text("tbody tr") or text("tbody tr").startswith("Cup & Co 10410"),
              "the player's page lists the cup: " + text("tbody tr"))
        shoot("player")

        with urllib.request.urlopen(server.url("/tournaments/1.json"), timeout=WAIT_SECONDS) as answer:
            check(answer.headers["Content-Security-Policy"] == "default-src 'self'; frame-ancestors 'none'",
                  "the JSON's headers")
            table = json.loads(answer.read().decode("utf-8"))
        check(table["title"] == "Cup & Co" and table["gamesReceived"] == 4, "the JSON's tournament")
        check([(e["rank"], e["alias"], e["score"]) for e in table["entries"]] ==
              [(1, "Alice & Co", 10410), (2, "Mira", 10060), (3, "Tomas K.", 4370)], "the JSON's rows")

        # A page of another port of this host frames the account page: the browser shows nothing
        # of it (frame-ancestors 'none', X-Frame-Options: DENY).
        framer = FramingPage(server.url("/account"))
        try:
            driver.get(framer.url)
            wait.until(lambda d: d.find_elements(By.TAG_NAME, "iframe"))
            time.sleep(1)
            driver.switch_to.frame(driver.find_element(By.TAG_NAME, "iframe"))
            framed = driver.execute_script("return document.body ? document.body.innerText : ''")
            driver.switch_to.default_content()
            check("Delete my account" not in framed and "Your account" not in framed,
                  "the account page does not show in another site's frame: %r" % framed[:200])
        finally:
            framer.stop()

        # Logged in in a second browser too; "Log out everywhere" ends both sessions.
        other = SecondBrowser(server)
        check(other.log_in("alice", PASSWORD), "a second browser logs in")
        open_page("/account")
        check(driver.find_elements(By.XPATH, "//form[@action='/account/logout-everywhere']//button"),
              "the account page offers to log out everywhere")
        driver.find_element(By.XPATH, "//form[@action='/account/logout-everywhere']//button").click()
        wait.until(lambda d: d.find_elements(By.LINK_TEXT, "Log in"))
        check(not [c for c in driver.get_cookies() if c["name"] == "qo_session"], "this browser is logged out")
        check("<h1>Log in</h1>" in other.get("/account"), "the second browser is logged out too")
        check(send_game(server, "alice", PASSWORD, 1, week[0]).startswith("STATE=OK"), "the game still logs in")
        print("browser test passed: %d checks, screenshots in %s" % (check.count, args.screenshots))
        return 0
    except Exception as failure:  # a failed check, or the browser's own exceptions
        print("FAILED: %s: %s" % (type(failure).__name__, failure))
        if driver:
            print("at %s" % driver.current_url)
        return 1
    finally:
        if driver:
            driver.quit()
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True, help="the quellorbit-server executable")
    parser.add_argument("--games", required=True, help="tests/server/check/RealGames.txt")
    parser.add_argument("--screenshots", required=True, help="folder for the screenshots")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
