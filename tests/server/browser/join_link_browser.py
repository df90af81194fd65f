#!/usr/bin/python3
"""A player who got only a join link: from the server's page to their game in its table.

Starts quellorbit-server on a free loopback port with a tournament and an account, registers
the game's own desktop entry (resources/desktop/quellorbit.desktop) as the handler of
quellorbit: links in a private XDG folder, and has Debian's chromium (through chromedriver,
python3-selenium) click "Open Quellorbit with this server" on the server's home page. The
browser hands the link to xdg-open, which runs the entry's Exec line: `quellorbit %u`, where
`quellorbit` is, on this test's PATH only, a wrapper that runs the built game headless under the
virtual clock with a script (the link stays the one argument the entry gives). The game opens
on the tournament screen with the link's server on the login panel, logs in, plays the
tournament, synchronises again; then the tournament's page in the browser shows the game.

External links are launched only by a browser with a window, so chromium runs in a window on
an Xvfb display of its own (xvfb-run) unless DISPLAY is set. Checks the DOM and the server's
table, never pixels; saves screenshots of the page and copies the game's into --screenshots.

Exit status: 0 passed, 1 failed, 77 skipped (chromium, chromedriver or a display missing).
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_pages_browser import SKIP, WAIT_SECONDS, Check, Server, find_browser, utc_minute  # noqa: E402

PASSWORD = "Pw-join-Secret"
SEED = 1235895796
GAME_SECONDS = 240  # the real time the scripted visit may take


def type_lines(tick, text):
    return "".join("%d char %d\n" % (tick + 20 * i, ord(c)) for i, c in enumerate(text))


def visit_script():
    """The game's part: the join has opened the login panel with the server filled in."""
    return ("9500 shot join-login.png\n"
            + type_lines(9600, "bob")    # the user name field has the focus
            + "9800 key 9\n"             # Tab: the password
            + type_lines(9900, PASSWORD)
            + "40000 tap 150 243\n"      # the panel's Synchronize...
            + "48800 shot join-list.png\n"
            "49000 tap 120 57\n"         # row 1: the server's tournament
            "49300 tap 215 299\n"        # Play
            "60000 tap 30 150\n"         # a few moves
            "82000 tap 210 150\n"
            "105000 tap 30 150\n"
            "260000 shot join-game-over.png\n"
            "260200 tap 180 50\n"        # the hall of fame's Menu
            "260700 tap 90 162\n"        # Tournaments
            "261200 tap 90 299\n"        # Synchronize...: name and server are filled in
            "261500 key 9\n"
            + type_lines(261600, PASSWORD)
            + "290000 tap 150 243\n"
            "300000 shot join-list-after.png\n"
            "300200 close\n")


def register_handler(folder, game, source_dir):
    """A private XDG set-up whose quellorbit: handler is the game's own desktop entry."""
    data = os.path.join(folder, "xdg-data")
    applications = os.path.join(data, "applications")
    config = os.path.join(folder, "xdg-config")
    bindir = os.path.join(folder, "bin")
    for path in (applications, config, bindir):
        os.makedirs(path)
    shutil.copy(os.path.join(source_dir, "resources", "desktop", "quellorbit.desktop"), applications)
    with open(os.path.join(folder, "visit.script"), "w") as script:
        script.write(visit_script())
    wrapper = os.path.join(bindir, "quellorbit")
    with open(wrapper, "w") as text:
        text.write("#!/bin/sh\n"
                   "# The desktop entry's 'quellorbit %%u', run as this test needs it.\n"
                   "cd '%(dir)s' || exit 1\n"
                   "printf '%%s\\n' \"$@\" > arguments.txt\n"
                   "'%(game)s' --headless --virtual-clock --registry '%(dir)s/registry.sqlite3' "
                   "--script '%(dir)s/visit.script' \"$@\" > game-out.txt 2> game-err.txt\n"
                   "echo $? > game-status.txt\n" % {"dir": folder, "game": game})
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
    env = dict(os.environ, XDG_DATA_HOME=data, XDG_DATA_DIRS=data, XDG_CONFIG_HOME=config,
               XDG_CURRENT_DESKTOP="X-Generic", PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    env.pop("DE", None)
    subprocess.run(["xdg-mime", "default", "quellorbit.desktop", "x-scheme-handler/quellorbit"], env=env,
                   check=True, timeout=30)
    answer = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/quellorbit"], env=env,
                            capture_output=True, text=True, timeout=30)
    return env, answer.stdout.strip()


def run(args):
    chromium, chromedriver = find_browser()
    if not chromium or not chromedriver or not shutil.which("xdg-mime") or not os.environ.get("DISPLAY"):
        print("SKIP: needs chromium, chromium-driver, xdg-utils and a display (run under xvfb-run); "
              "found chromium=%s chromedriver=%s DISPLAY=%s" % (chromium, chromedriver, os.environ.get("DISPLAY")))
        return SKIP
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    check = Check()
    os.makedirs(args.screenshots, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="qo-join-")
    server = Server(args.server, folder)
    driver = None
    try:
        env, handler = register_handler(folder, args.game, args.source)
        check(handler == "quellorbit.desktop", "xdg-mime names the game's entry as the handler: %r" % handler)
        server.admin("user", "add", "bob", "--alias", "Bob", "--hash-cost", "min",
                     stdin=PASSWORD + "\n" + PASSWORD + "\n")
        server.admin("tour", "add", "--title", "Club night", "--start", utc_minute(time.time() - 60), "--days", "7",
                     "--seed", str(SEED), "--replays", "off")  # this game sends no replay
        server.start()
        origin = "http://127.0.0.1:%d" % server.port

        # The browser runs with the private XDG set-up, so that its xdg-open finds our handler;
        # the site may open quellorbit: links without asking (what "always allow" stores).
        os.environ.update(env)
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1280,900",
                     "--user-data-dir=" + os.path.join(folder, "profile")):
            options.add_argument(flag)
        options.add_experimental_option(
            "prefs", {"protocol_handler": {"allowed_origin_protocol_pairs": {origin: {"quellorbit": True}}}})
        driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
        driver.set_page_load_timeout(WAIT_SECONDS)
        wait = WebDriverWait(driver, WAIT_SECONDS)

        driver.get(server.url("/"))
        wait.until(lambda d: d.execute_script("return document.readyState") == "complete")
        box = driver.find_element(By.CSS_SELECTOR, "section.play-here")
        address = "127.0.0.1:%d" % server.port
        check(box.find_element(By.CSS_SELECTOR, "code.address").text == address, "the box names " + address)
        link = box.find_element(By.CSS_SELECTOR, "a.join")
        check(link.get_attribute("href") == "quellorbit://join?server=" + address, "the join link")
        driver.save_screenshot(os.path.join(args.screenshots, "web-play-here-desktop.png"))
        link.click()

        status = os.path.join(folder, "game-status.txt")
        deadline = time.monotonic() + GAME_SECONDS
        while not os.path.exists(status) and time.monotonic() < deadline:
            time.sleep(0.2)
        check(os.path.exists(status), "the click started the game through the handler within %d s" % GAME_SECONDS)
        time.sleep(0.2)  # the status is written after the game ended
        with open(os.path.join(folder, "arguments.txt")) as given:
            check(given.read() == "quellorbit://join?server=%s\n" % address,
                  "the entry handed the game the link as its one argument")
        with open(status) as text:
            code = text.read().strip()
        check(code == "0", "the game ended well (%s): %s" % (code, open(os.path.join(folder, "game-err.txt")).read()))
        stored = subprocess.run([args.game, "--registry", os.path.join(folder, "registry.sqlite3"), "--dump-registry"],
                                capture_output=True, text=True, timeout=30).stdout
        check("SERVER_ADDRESS\tREG_SZ\t" + address in stored, "the join's server is stored: " + stored)

        driver.get(server.url("/tournaments/1"))
        wait.until(lambda d: d.execute_script("return document.readyState") == "complete")
        aliases = [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "table.scores td:nth-child(2)")]
        check("Bob" in aliases, "the game shows in the tournament's table: %s" % aliases)
        steps = driver.find_elements(By.CSS_SELECTOR, "ol.steps li")
        check(len(steps) == 3, "the tournament page gives a player three steps")
        height = driver.execute_script("return document.documentElement.scrollHeight")
        driver.set_window_size(1280, max(900, height + 140))
        driver.save_screenshot(os.path.join(args.screenshots, "web-table-after-join-desktop.png"))
        for shot in ("join-login.png", "join-list-after.png"):
            if os.path.exists(os.path.join(folder, shot)):
                shutil.copy(os.path.join(folder, shot), args.screenshots)
        print("passed: %d checks; screenshots in %s" % (check.count, args.screenshots))
        shutil.rmtree(folder, ignore_errors=True)
        return 0
    except AssertionError as failure:
        print("FAILED: %s\n(the run's files are in %s; the server's log: %s)" % (failure, folder, server.log_path))
        return 1
    finally:
        if driver:
            driver.quit()
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True, help="the quellorbit-server executable")
    parser.add_argument("--game", required=True, help="the quellorbit executable")
    parser.add_argument("--source", required=True, help="the source tree (for the desktop entry)")
    parser.add_argument("--screenshots", required=True, help="folder for the screenshots")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
