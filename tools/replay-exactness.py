#!/usr/bin/env python3
"""Replays made in real play re-play exactly: games played on the real clock, then verified.

Each game is the real program on the real clock (headless: its input comes from a script player
thread that posts the events at their real times, as the window thread would), driven at
human-like random times: taps on the tubes (slides and drops), tube keys, pauses of a few
seconds, sound toggles, the F1 card. Several games run at once. After each game its replay is
exported from the game's hive and played back with --verify-replay; the score must be the one
the hive stored. A game whose first P of a pause came while the game throws taps and tap keys
away (a message, a fall) is paused by the second and stays so: it does not end before the
close, is not stored, and is counted apart ("did not end"), not as a failure. Prints one line
per game and the figures at the end; exit 0 when every game that ended re-played exactly.

    tools/replay-exactness.py BUILD_DIR [--games N] [--parallel N] [--seed S]
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import tempfile

TUBE_X = [21, 46, 71, 96, 121]
VK_LEFT, VK_RIGHT, VK_F1 = 0x25, 0x27, 0x70


def script(rng):
    """A game at random: Play from the menu, then input until a close well after the game ends."""
    lines = ["8500 tap 90 110"]
    tick = 10000
    end = 10000 + rng.randint(60, 150) * 1000
    while tick < end:
        tick += rng.randint(120, 1800)
        roll = rng.random()
        if roll < 0.70:
            x, y = rng.choice(TUBE_X), rng.randint(60, 260)
            lines.append(f"{tick} tap {x} {y}")
        elif roll < 0.85:
            lines.append(f"{tick} key {rng.choice([VK_LEFT, VK_RIGHT, 0x31 + rng.randint(0, 4)])}")
        elif roll < 0.90:
            lines.append(f"{tick} key 80")  # P: pause
            tick += rng.randint(500, 4000)
            lines.append(f"{tick} key 80")
        elif roll < 0.95:
            lines.append(f"{tick} key 77")  # M: sound
        else:
            lines.append(f"{tick} key {VK_F1}")
            tick += rng.randint(300, 2000)
            lines.append(f"{tick} key 32")
    # Left alone the game ends within about 140 s; the close comes after that.
    lines.append(f"{end + 170000} close")
    return "\n".join(lines) + "\n"


def play_one(binary, index, seed):
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix=f"qo-exact-{index}-")
    hive = os.path.join(work, "registry.sqlite3")
    with open(os.path.join(work, "game.script"), "w") as f:
        f.write(script(rng))
    run = subprocess.run([binary, "--headless", "--registry", hive, "--script", os.path.join(work, "game.script")],
                         capture_output=True, text=True, cwd=work)
    if run.returncode != 0:
        return index, False, f"the game's run failed: {run.stderr.strip()}"
    dump = subprocess.run([binary, "--registry", hive, "--dump-registry"], capture_output=True, text=True).stdout
    scores = re.findall(r"\\Tournaments\\0\\0\tSCORE\tREG_DWORD\t(\d+)", dump)
    if not scores:
        return index, None, "no game was stored (the game did not end)"
    replay = os.path.join(work, "game.qorp")
    export = subprocess.run([binary, "--registry", hive, "--export-replay", "0", "1", replay],
                            capture_output=True, text=True)
    if export.returncode != 0:
        return index, False, export.stderr.strip()
    verify = subprocess.run([binary, "--verify-replay", replay], capture_output=True, text=True)
    if verify.returncode != 0:
        return index, False, verify.stderr.strip()
    result = json.loads(verify.stdout)
    size = os.path.getsize(replay)
    ok = result["score"] == int(scores[0])
    note = f"score {result['score']} (stored {scores[0]}), levels {result['levels']}, balls {result['balls']}, " \
           f"{size} bytes"
    return index, ok, note


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--games", type=int, default=10)
    parser.add_argument("--parallel", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    binary = os.path.join(args.build, "quellorbit")
    passed = ended = 0
    with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
        futures = [pool.submit(play_one, binary, i, args.seed * 100003 + i) for i in range(args.games)]
        for future in concurrent.futures.as_completed(futures):
            index, ok, note = future.result()
            ended += ok is not None
            passed += ok is True
            word = "ok" if ok else ("did not end" if ok is None else "FAILED")
            print(f"game {index}: {word}: {note}", flush=True)
    print(f"{passed} of {ended} games that ended re-played exactly ({args.games - ended} did not end)")
    return 0 if ended > 0 and passed == ended else 1


if __name__ == "__main__":
    sys.exit(main())
