#!/usr/bin/env python3
"""make-seeds.py: writes the seed corpora of the fuzz targets whose seeds are made, not found:
hostile hives (HiveFuzz), WAVE files (WaveFuzz), glyph strips (BitmapFontFuzz), score logs
(ScoreLogFuzz), requests (RouterFuzz) and replays (ReplayFuzz), into tests/fuzz/corpus/<target>/. Deterministic:
running it again gives the same files. Usage: tests/fuzz/seeds/make-seeds.py"""
import os
import sqlite3
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")
APPLICATION_ID = 0x516F5267
SCHEMA = """
CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,
    name TEXT NOT NULL, folded TEXT NOT NULL);
CREATE UNIQUE INDEX keys_by_name ON keys(parent, folded);
CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,
    type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded)) WITHOUT ROWID;
INSERT INTO keys(id, parent, name, folded) VALUES(1, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');
"""
# A schema of someone else's making under our application id: no constraints, no types.
LOOSE_SCHEMA = """
CREATE TABLE keys(id, parent, name, folded);
CREATE TABLE vals(key, name, folded, type, data, UNIQUE(key, folded));
INSERT INTO keys VALUES(1, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');
"""


def target(name):
    folder = os.path.join(CORPUS, name)
    os.makedirs(folder, exist_ok=True)
    return folder


def sz(text):
    return text.encode("utf-16-le")


def dword(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def hive(path, schema=SCHEMA, application_id=APPLICATION_ID, version=1, fill=None, after=None):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size = 512")
    db.execute("PRAGMA journal_mode = DELETE")
    db.executescript(schema)
    db.execute("PRAGMA application_id = %d" % application_id)
    db.execute("PRAGMA user_version = %d" % version)
    if fill:
        fill(db)
    if after:
        db.executescript(after)
    db.commit()
    db.execute("VACUUM")
    db.close()


def add_key(db, key_id, parent, name):
    db.execute("INSERT INTO keys(id, parent, name, folded) VALUES(?, ?, ?, ?)",
               (key_id, parent, name, None if name is None else name.lower()))


def add_value(db, key, name, kind, data):
    db.execute("INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?)",
               (key, name, None if name is None else name.lower(), kind, data))


def game_keys(db):
    """The game's key with a tournament and two score records, as the game writes them."""
    add_key(db, 2, 1, "Software")
    add_key(db, 3, 2, "ta-mon")
    add_key(db, 4, 3, "Quellorbit")
    add_value(db, 4, "LastUserName", 1, sz("Player"))
    add_value(db, 4, "Sound", 4, dword(1))
    add_key(db, 5, 4, "Tournaments")
    add_key(db, 6, 5, "0")
    for name, value in (("TOURNAMENT_ID", 0), ("TOURNAMENT_START_DATE", 0), ("TOURNAMENT_END_DATE", 0),
                        ("TOURNAMENT_SEED", 0), ("TOURNAMENT_MAX_RECORDS", 10)):
        add_value(db, 6, name, 4, dword(value))
    add_value(db, 6, "TOURNAMENT_TITLE", 1, sz("Hall of fame"))
    add_value(db, 6, "TOURNAMENT_PLAYER", 1, sz(""))
    for index, (player, score) in enumerate((("Zoe", 360), ("Ed", 120))):
        add_key(db, 7 + index, 6, str(index))
        log = "A10/A64D2/22/A546/"
        add_value(db, 7 + index, "PLAYER_NAME", 1, sz(player))
        add_value(db, 7 + index, "SCORE", 4, dword(score))
        add_value(db, 7 + index, "SCORE_DATE", 4, dword(1796126400))
        add_value(db, 7 + index, "SCORE_LOG", 1, sz(log))
        add_value(db, 7 + index, "SCORE_LOG_LEN", 4, dword(len(log)))


def hive_seeds():
    folder = target("HiveFuzz")
    hive(os.path.join(folder, "game.hive"), fill=game_keys)
    hive(os.path.join(folder, "fresh.hive"))
    hive(os.path.join(folder, "foreign.db"), schema="CREATE TABLE t(x); INSERT INTO t VALUES(1);",
         application_id=0, version=0)
    hive(os.path.join(folder, "version-2.hive"), version=2, fill=game_keys)

    def deep(db):  # a chain of keys far deeper than any stack of calls could follow
        db.executemany("INSERT INTO keys VALUES(?, ?, '', '')", ((i, i - 1) for i in range(2, 30002)))
    # Rows as small as they come (no index, empty names), so that the file stays small.
    hive(os.path.join(folder, "deep.hive"), fill=deep,
         schema=LOOSE_SCHEMA.replace("keys(id,", "keys(id INTEGER PRIMARY KEY,"))

    def wide(db):
        db.executemany("INSERT INTO keys(id, parent, name, folded) VALUES(?, 1, ?, ?)",
                       ((i, "k%d" % i, "k%d" % i) for i in range(2, 3002)))
    hive(os.path.join(folder, "wide.hive"), fill=wide)

    def loops(db):  # a key that is its own child, and two keys that are each other's parent
        game_keys(db)
        add_key(db, 20, 4, "Loop")
        add_key(db, 20, 20, "Loop")
        add_key(db, 21, 22, "A")
        add_key(db, 22, 21, "B")
        add_key(db, 1, 1, "HKEY_CURRENT_USER")
        add_key(db, 4, 6, "Quellorbit")
    hive(os.path.join(folder, "loops.hive"), schema=LOOSE_SCHEMA, fill=loops)

    def nulls(db):  # NULL names, types and data
        game_keys(db)
        add_key(db, 30, 4, None)
        add_key(db, 31, None, "Orphan")
        add_key(db, None, 4, "NoId")
        add_value(db, 4, None, 4, dword(1))
        db.execute("UPDATE vals SET type = NULL, data = NULL WHERE key = 7 AND name = 'SCORE'")
        db.execute("UPDATE vals SET data = NULL WHERE key = 8 AND name = 'PLAYER_NAME'")
        add_value(db, None, "X", 1, sz("x"))
    hive(os.path.join(folder, "nulls.hive"), schema=LOOSE_SCHEMA, fill=nulls)

    def types(db):  # values and ids of the wrong types and sizes
        game_keys(db)
        db.execute("UPDATE vals SET data = 'text, not a blob' WHERE name = 'PLAYER_NAME'")
        db.execute("UPDATE vals SET data = 123456789 WHERE name = 'SCORE'")
        db.execute("UPDATE vals SET type = 'dword' WHERE name = 'SCORE_DATE'")
        db.execute("UPDATE vals SET data = x'414243' WHERE name = 'SCORE_LOG'")
        db.execute("UPDATE vals SET type = 4, data = x'01' WHERE name = 'SCORE_LOG_LEN' AND key = 7")
        db.execute("UPDATE vals SET data = x'FFFFFF7F' WHERE name = 'SCORE_LOG_LEN' AND key = 8")
        db.execute("UPDATE vals SET type = 3 WHERE name = 'TOURNAMENT_MAX_RECORDS'")
        add_key(db, "5", 4, "TextId")
        add_key(db, 2.5, "4", "RealId")
        add_key(db, -9223372036854775808, 4, "Smallest")
        add_key(db, 9223372036854775807, 4, "Largest")
        add_key(db, 40, 4, x_name("\ud800"))
        add_key(db, 41, 4, b"\xff\xfe not UTF-8")
        add_key(db, 42, 4, "a\\b")
        add_key(db, 43, 4, "x" * 300)
        add_value(db, 4, "Huge", 1, b"\x41\x00" * 5000)
        add_value(db, 4, "Odd", 1, b"\x41")
        add_value(db, 4, "Type99", 99, b"\x00\x01")
    hive(os.path.join(folder, "types.hive"), schema=LOOSE_SCHEMA, fill=types)

    # Our id over tables that are views and triggers that answer writes with errors.
    hive(os.path.join(folder, "views.hive"),
         schema="CREATE TABLE k(id, parent, name, folded); CREATE TABLE v(key, name, folded, type, data);"
                "INSERT INTO k VALUES(1, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'), (2, 1, 'A', 'a');"
                "CREATE VIEW keys AS SELECT * FROM k; CREATE VIEW vals AS SELECT * FROM v;")
    hive(os.path.join(folder, "trigger.hive"), fill=game_keys,
         after="CREATE TRIGGER no_writes BEFORE INSERT ON vals BEGIN SELECT RAISE(ABORT, 'no'); END;")
    hive(os.path.join(folder, "no-root.hive"), schema=SCHEMA.replace("VALUES(1, 0,", "VALUES(5, 0,"))
    with open(os.path.join(folder, "game.hive"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "truncated.hive"), "wb") as f:
        f.write(whole[: len(whole) // 2 + 100])
    with open(os.path.join(folder, "not-a-database.txt"), "wb") as f:
        f.write(b"SQLite format 3\x00 but nothing after it")


def x_name(text):
    return text.encode("utf-8", "surrogatepass")


def riff(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\x00" if len(body) % 2 else b"")


def fmt_pcm(bits, rate=22050):
    block = bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, rate, rate * block, block, bits))


def fmt_adpcm(block_align=256, samples_per_block=500, rate=22050):
    coefficients = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
    extra = struct.pack("<HH", samples_per_block, len(coefficients)) + b"".join(
        struct.pack("<hh", a, b) for a, b in coefficients)
    return chunk(b"fmt ", struct.pack("<HHIIHHH", 2, 1, rate, rate * block_align // samples_per_block,
                                      block_align, 4, len(extra)) + extra)


def wave_seeds():
    folder = target("WaveFuzz")
    samples = {
        "pcm8.wav": riff([fmt_pcm(8), chunk(b"data", bytes(range(0, 256, 3)))]),
        "pcm16.wav": riff([fmt_pcm(16), chunk(b"data", struct.pack("<8h", 0, 1000, -1000, 32767, -32768, 5, 6, 7))]),
        "pcm16-odd.wav": riff([fmt_pcm(16), chunk(b"data", b"\x01\x02\x03")]),
        "list-first.wav": riff([fmt_pcm(8), chunk(b"LIST", b"INFOISFT\x04\x00\x00\x00gen\x00"),
                                chunk(b"data", b"\x80" * 9)]),
        "adpcm.wav": riff([fmt_adpcm(64, 116), chunk(b"data", bytes(64) + bytes(range(30)))]),
        "adpcm-short-block.wav": riff([fmt_adpcm(7, 2), chunk(b"data", bytes(7) * 3 + b"\x01\x02")]),
        "truncated.wav": riff([fmt_pcm(8), chunk(b"data", b"\x80" * 40)])[:40],
        "stereo.wav": riff([chunk(b"fmt ", struct.pack("<HHIIHH", 1, 2, 8000, 32000, 4, 16)),
                            chunk(b"data", bytes(16))]),
    }
    for name, data in samples.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def font_strip(width_per_cell, height, ink):
    """A strip in BitmapFontFuzz's layout: 192 markers at the cell starts, glyph pixels below."""
    cells = 191
    width = cells * width_per_cell + 1 + 3  # the closing marker and some padding
    rows = []
    for y in range(height):
        row = bytearray(width)
        for x in range(width):
            cell, column = divmod(x, width_per_cell)
            if y == 0:
                row[x] = 200 if column == 0 and cell <= cells else 0
            elif cell < cells and ink(cell, column, y):
                row[x] = 1 + (cell * 7 + y) % 250
        rows.append(bytes(row))
    text = "Hallo, Zoë! 360".encode("utf-16-le") + b"\x10\x20"
    return struct.pack("<HB", width, height - 1) + b"".join(rows) + text + b"\x02\x05"


def font_seeds():
    folder = target("BitmapFontFuzz")
    strips = {
        "small.strip": font_strip(4, 6, lambda cell, column, y: (cell + column + y) % 3 == 0 and column < 3),
        "blank-cells.strip": font_strip(3, 5, lambda cell, column, y: cell % 5 == 0 and y == 2),
        "one-row.strip": font_strip(2, 1, lambda cell, column, y: False),
    }
    for name, data in strips.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def score_log_seeds():
    folder = target("ScoreLogFuzz")

    def entry(code, value=None):
        return bytes([code]) + (b"" if value is None else dword(value))
    base = 1796126400
    games = {
        "one-level.bin": dword(base) + entry(0xA6, 1234) + entry(0xA1, base + 5) + bytes([1, 2, 3, 0x7F]) +
        entry(0xA3, base + 65) + entry(0xA4, base + 80) + bytes([4]) + entry(0xA5, base + 200),
        "wrapping.bin": dword(0xFFFFFFF0) + entry(0xA1, 5) + entry(0xA3, 3) + entry(0xA5, 0xFFFFFFFF) +
        entry(0xA6, 0x80000000),
        "moves.bin": dword(1) + bytes(range(0, 128)),
    }
    for name, data in games.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def router_seeds():
    folder = target("RouterFuzz")
    login = "login=bob&pass=secret"
    requests = {
        "list.txt": "POST\n/tamon/taGamePort.jsp\n\ncontent-type:application/x-www-form-urlencoded\n\n" +
        login + "&cmd=getTourList&productid=5",
        "table.txt": "POST\n/tamon/taGamePort.jsp\n\n\n" + login + "&cmd=getTourTable&tour=1&productid=5",
        "game.txt": "POST\n/tamon/taGamePort.jsp\n\n\n" + login +
        "&cmd=setTourGame&tour=1&score=360&log=A10/A64D2/22/A546/&time=20788.5&productid=5",
        "wrong-password.txt": "POST\n/tamon/taGamePort.jsp\n\n\nlogin=bob&pass=guess&cmd=getTourList&productid=5",
        "get.txt": "GET\n/tamon/taGamePort.jsp\ncmd=getTourList\nhost:127.0.0.1\n\n",
        "head-prefix.txt": "HEAD\n/tournaments/1/x/y\na=b&c\n\n",
        "unknown.txt": "BREW\n/coffee\n\n\n",
        "empty-path.txt": "GET\n\n\n\n",
    }
    for name, text in requests.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text.encode("latin-1"))


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def signed(value):
    return varint(((value << 1) ^ (value >> 31)) & 0xFFFFFFFF)


def replay_body(settings=(), records=b""):
    """A replay body (docs/replay-format.md): tournament 7, seed 99, start 1767200000, tick 1000000,
    local time 1767268800, the settings (name order), then the records."""
    body = varint(7) + varint(99) + signed(1767200000) + varint(1000000) + signed(1767268800)
    body += varint(len(settings))
    for name, value in settings:
        body += varint(len(name)) + name.encode("ascii") + signed(value)
    return body + records


def replay_file(body, version="1.0.0", form=1):
    prefix = b"QORP" + bytes([form, len(version)]) + version.encode("ascii") + struct.pack("<I", len(body))
    return prefix + struct.pack("<I", zlib.crc32(prefix + body)) + zlib.compress(body, 9)


def replay_seeds():
    """ReplayFuzz: a first byte of 0 and a file, or of 1 and a body that the target frames itself."""
    folder = target("ReplayFuzz")
    tap = bytes([0x82]) + varint(0) + signed(-4) + signed(112) + signed(200)
    up = bytes([0x83]) + varint(1) + signed(-1) + signed(112) + signed(200)
    key = bytes([0x86]) + varint(0) + signed(-2) + signed(0x25)
    records = bytes([11, 0x81]) + signed(1) + tap + bytes([11]) + up + bytes([0x80]) + signed(400) + key
    records += bytes([11, 12, 11]) + bytes([0x88]) + varint(0) + signed(0) + signed(-1)
    game = replay_body((("BURST_BALLS", 1), ("HIDING_BALLS", 0), ("MUSIC_ONOFF", 1)), records)
    seeds = {
        "game.file": b"\0" + replay_file(game),
        "game.body": b"\1" + game,
        "empty-game.body": b"\1" + replay_body(),
        "future-format.file": b"\0" + replay_file(game, form=2),
        "other-version.file": b"\0" + replay_file(game, version="1.1.0"),
        "cut.file": b"\0" + replay_file(game)[:40],
        "long-number.body": b"\1" + replay_body(records=bytes([0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F])),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    hive_seeds()
    wave_seeds()
    font_seeds()
    score_log_seeds()
    router_seeds()
    replay_seeds()
