# The game's sounds, synthesised in pure Python and written as mono PCM WAVE files.
#
# Every sound is built as floats in -1..1, faded in and out over a few milliseconds so it starts
# and ends at the centre level, and normalised to a peak of -1 dBFS. 8-bit files are unsigned
# (centre 128), 16-bit files signed, as the WAVE format has them.

import math
import random
import struct
import wave

PEAK = 10 ** (-1 / 20.0)  # -1 dBFS
TAU = 2 * math.pi


def note_hz(name):
    """Frequency of a note name such as 'A4', 'C#5' or 'Eb3'."""
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    n = names[name[0]]
    rest = name[1:]
    if rest[0] == "#":
        n += 1
        rest = rest[1:]
    elif rest[0] == "b":
        n -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2 ** ((n + 12 * (octave - 4)) / 12.0)


def silence(rate, seconds):
    return [0.0] * int(round(rate * seconds))


def mix(dst, src, at=0, gain=1.0):
    """Adds src into dst from sample index `at`, growing dst when needed."""
    end = at + len(src)
    if end > len(dst):
        dst.extend([0.0] * (end - len(dst)))
    for i, v in enumerate(src):
        dst[at + i] += v * gain
    return dst


def envelope(n, rate, attack, release, shape=1.0):
    """Attack-decay envelope over n samples: linear rise, then a curved fall to zero."""
    a = max(1, int(rate * attack))
    out = []
    for i in range(n):
        if i < a:
            out.append(i / a)
        else:
            t = (i - a) / max(1, n - a)
            out.append((1 - t) ** shape if release else 1.0)
    return out


def tone(rate, seconds, f0, f1=None, wave_kind="sine", attack=0.004, shape=2.0, harmonics=None, vibrato=0.0):
    """A tone gliding from f0 to f1 (exponentially), with an attack-decay envelope."""
    n = int(round(rate * seconds))
    f1 = f1 or f0
    env = envelope(n, rate, attack, True, shape)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / max(1, n - 1)
        f = f0 * (f1 / f0) ** t
        if vibrato:
            f *= 1 + vibrato * math.sin(TAU * 5.5 * i / rate)
        phase += TAU * f / rate
        if wave_kind == "sine":
            v = math.sin(phase)
        elif wave_kind == "triangle":
            v = 2 / math.pi * math.asin(math.sin(phase))
        elif wave_kind == "square":
            # A soft square: odd harmonics, band-limited.
            v = sum(math.sin(phase * k) / k for k in (1, 3, 5, 7) if f * k < rate / 2) * 0.9
        else:
            v = math.sin(phase)
        if harmonics:
            v = sum(a * math.sin(phase * (k + 1)) for k, a in enumerate(harmonics) if f * (k + 1) < rate / 2)
        out.append(v * env[i])
    return out


def noise(rate, seconds, seed, lowpass=0.5, attack=0.002, shape=3.0, sweep=None):
    """Filtered white noise; `lowpass` is a one-pole coefficient (0..1, lower is darker), or a
    (start, end) pair swept over the sound."""
    rnd = random.Random(seed)
    n = int(round(rate * seconds))
    env = envelope(n, rate, attack, True, shape)
    out = []
    y = 0.0
    for i in range(n):
        k = lowpass
        if sweep:
            k = sweep[0] + (sweep[1] - sweep[0]) * i / max(1, n - 1)
        y += k * (rnd.uniform(-1, 1) - y)
        out.append(y * env[i])
    return out


def highpass(samples, k=0.95):
    out = []
    prev_x = prev_y = 0.0
    for x in samples:
        y = k * (prev_y + x - prev_x)
        out.append(y)
        prev_x, prev_y = x, y
    return out


def fade(samples, rate, ms_in=3.0, ms_out=8.0):
    n_in = max(1, int(rate * ms_in / 1000))
    n_out = max(1, int(rate * ms_out / 1000))
    s = list(samples)
    for i in range(min(n_in, len(s))):
        s[i] *= i / n_in
    for i in range(min(n_out, len(s))):
        s[-1 - i] *= i / n_out
    s[0] = 0.0
    s[-1] = 0.0
    return s


def normalise(samples):
    peak = max(abs(v) for v in samples) or 1.0
    return [v * PEAK / peak for v in samples]


def write_wav(path, samples, rate, bits):
    """Writes mono PCM; returns (duration in seconds, peak in dBFS)."""
    frames = bytearray()
    peak = 0
    if bits == 16:
        for v in samples:
            q = int(round(v * 32767))
            q = max(-32767, min(32767, q))
            peak = max(peak, abs(q))
            frames += struct.pack("<h", q)
        full = 32767.0
    else:
        for v in samples:
            q = int(round(v * 127))
            q = max(-127, min(127, q))
            peak = max(peak, abs(q))
            frames.append(128 + q)
        full = 127.0
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(bits // 8)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    return len(samples) / rate, 20 * math.log10(peak / full) if peak else -99.0


# ---------------------------------------------------------------------------------------------
# The effects


def throw(rate):
    """259: the tower's arm swings up (a rising whoosh) and lets the ball go at about 0.28 s, when
    the throw animation (13 frames in 600 ms) releases it, with a light twang."""
    s = noise(rate, 0.42, 259, sweep=(0.04, 0.5), attack=0.26, shape=2.2)
    s = highpass(s, 0.9)
    release = int(rate * 0.275)
    mix(s, tone(rate, 0.14, 520, 880, wave_kind="triangle", attack=0.002, shape=2.5), release, 0.5)
    mix(s, tone(rate, 0.06, 260, 180, attack=0.001, shape=4), release, 0.45)
    return s


def landing(rate):
    """265: a soft wooden thud as the ball settles in its tube."""
    s = tone(rate, 0.16, 190, 95, attack=0.002, shape=3.0)
    mix(s, noise(rate, 0.03, 265, lowpass=0.35, shape=2), 0, 0.5)
    mix(s, tone(rate, 0.08, 420, 300, attack=0.001, shape=4), 0, 0.25)
    return s


def burst(rate):
    """254: a glassy pop with a short sparkle."""
    s = noise(rate, 0.08, 254, lowpass=0.6, attack=0.0005, shape=4)
    s = highpass(s, 0.8)
    mix(s, tone(rate, 0.05, 900, 1800, attack=0.0008, shape=3), 0, 0.6)
    for i, f in enumerate((2637, 3136, 3951)):
        mix(s, tone(rate, 0.12, f, attack=0.002, shape=3), int(rate * (0.03 + 0.035 * i)), 0.25)
    return s


def fade_out(rate):
    """268: a soft falling glide, the ball dissolving."""
    s = tone(rate, 0.45, 880, 330, wave_kind="triangle", attack=0.02, shape=1.5)
    mix(s, tone(rate, 0.45, 1320, 495, attack=0.02, shape=2.0), 0, 0.25)
    return s


def level_start(rate):
    """241: a bright rising arpeggio."""
    s = []
    for i, n in enumerate(("C5", "E5", "G5", "C6")):
        mix(s, tone(rate, 0.26 if i == 3 else 0.16, note_hz(n), wave_kind="triangle", attack=0.004, shape=1.8),
            int(rate * 0.09 * i), 0.8)
    return s


def blink(rate):
    """266: two tiny high blips."""
    s = tone(rate, 0.045, 1568, 1760, attack=0.002, shape=2)
    mix(s, tone(rate, 0.05, 2093, 1976, attack=0.002, shape=2), int(rate * 0.06), 0.8)
    return s


def game_over(rate):
    """270: a slow falling minor phrase."""
    s = []
    notes = [("G4", 0.0, 0.3), ("Eb4", 0.28, 0.3), ("C4", 0.56, 0.3), ("G3", 0.84, 0.55)]
    for n, at, d in notes:
        mix(s, tone(rate, d, note_hz(n), wave_kind="square", attack=0.01, shape=1.3, vibrato=0.004),
            int(rate * at), 0.7)
        mix(s, tone(rate, d, note_hz(n) / 2, wave_kind="triangle", attack=0.01, shape=1.3), int(rate * at), 0.4)
    return s


def click(rate):
    """302: a short, dry button click."""
    s = tone(rate, 0.055, 1900, 1200, attack=0.0005, shape=5)
    mix(s, noise(rate, 0.012, 302, lowpass=0.7, shape=3), 0, 0.35)
    return s


# ---------------------------------------------------------------------------------------------
# The menu music: 16 bars at 120 beats per minute (32 s), loops seamlessly.

BPM = 120
BEAT = 60.0 / BPM

# Chords per bar (roots for the bass and the arpeggio), a I-vi-IV-V style walk in C major.
CHORDS = ["C", "Am", "F", "G", "C", "Em", "F", "G", "Am", "F", "C", "G", "F", "G", "C", "C"]
CHORD_NOTES = {
    "C": ("C3", ["C4", "E4", "G4"]), "Am": ("A2", ["A3", "C4", "E4"]), "F": ("F2", ["F3", "A3", "C4"]),
    "G": ("G2", ["G3", "B3", "D4"]), "Em": ("E2", ["E3", "G3", "B3"]),
}
# Melody: (bar, beat, length in beats, note).
MELODY = [
    (0, 0, 1, "E5"), (0, 1, 1, "G5"), (0, 2, 1.5, "C6"), (0, 3.5, 0.5, "B5"),
    (1, 0, 1, "A5"), (1, 1, 1, "E5"), (1, 2, 2, "C5"),
    (2, 0, 1, "F5"), (2, 1, 1, "A5"), (2, 2, 1, "C6"), (2, 3, 1, "A5"),
    (3, 0, 1.5, "G5"), (3, 1.5, 0.5, "F5"), (3, 2, 2, "D5"),
    (4, 0, 1, "E5"), (4, 1, 1, "G5"), (4, 2, 1.5, "C6"), (4, 3.5, 0.5, "D6"),
    (5, 0, 1, "B5"), (5, 1, 1, "G5"), (5, 2, 2, "E5"),
    (6, 0, 1, "A5"), (6, 1, 0.5, "G5"), (6, 1.5, 0.5, "F5"), (6, 2, 1, "E5"), (6, 3, 1, "F5"),
    (7, 0, 3, "G5"),
    (8, 0, 1, "C6"), (8, 1, 1, "B5"), (8, 2, 1, "A5"), (8, 3, 1, "E5"),
    (9, 0, 1, "F5"), (9, 1, 1, "A5"), (9, 2, 2, "C6"),
    (10, 0, 1, "G5"), (10, 1, 1, "E5"), (10, 2, 1, "C5"), (10, 3, 1, "E5"),
    (11, 0, 3, "D5"),
    (12, 0, 1, "A5"), (12, 1, 1, "C6"), (12, 2, 1, "A5"), (12, 3, 1, "F5"),
    (13, 0, 1, "G5"), (13, 1, 1, "B5"), (13, 2, 2, "D6"),
    (14, 0, 1.5, "C6"), (14, 1.5, 0.5, "G5"), (14, 2, 1, "E5"), (14, 3, 1, "D5"),
    (15, 0, 2.5, "C5"),
]


def music(rate):
    bars = len(CHORDS)
    total = int(round(rate * BEAT * 4 * bars))
    out = [0.0] * total

    def put(at_beats, samples, gain):
        mix(out, samples, int(round(at_beats * BEAT * rate)), gain)

    for bar, chord in enumerate(CHORDS):
        bass, triad = CHORD_NOTES[chord]
        base = bar * 4
        last = bar == bars - 1
        # Bass on beats 1 and 3.
        for b in ((0,) if last else (0, 2)):
            put(base + b, tone(rate, BEAT * (1.6 if not last else 2.5), note_hz(bass), wave_kind="triangle",
                               attack=0.01, shape=1.6), 0.42)
        # Arpeggio in eighths; the last bar thins out so the loop point is quiet.
        for e in range(4 if last else 8):
            n = triad[[0, 1, 2, 1][e % 4]]
            put(base + e * 0.5, tone(rate, BEAT * 0.45, note_hz(n), wave_kind="sine", attack=0.005, shape=2.2),
                0.22)
        # Soft hi-hat on the off-beats.
        if not last:
            for e in range(4):
                put(base + e + 0.5, highpass(noise(rate, 0.04, 1000 + bar * 4 + e, lowpass=0.9, shape=4), 0.7),
                    0.1)
    for bar, beat, length, n in MELODY:
        put(bar * 4 + beat, tone(rate, BEAT * length * 0.95, note_hz(n), wave_kind="square", attack=0.012,
                                 shape=1.2, vibrato=0.003), 0.3)
    # Everything has ended inside the last bar; trim any tail past the loop point.
    return out[:total]


EFFECTS = [
    # number, builder, rate, bits
    (259, throw, 11025, 16),
    (265, landing, 8000, 16),
    (254, burst, 22255, 16),
    (268, fade_out, 8000, 16),
    (241, level_start, 8000, 16),
    (266, blink, 8000, 16),
    (270, game_over, 11025, 8),
    (302, click, 8000, 16),
    (285, music, 11025, 8),
]


def build_all(out_dir):
    """Writes every sound; returns [(number, file, rate, bits, seconds, peak dBFS)]."""
    results = []
    for number, builder, rate, bits in EFFECTS:
        s = builder(rate)
        s = fade(s, rate, 3.0, 20.0 if number == 285 else 8.0)
        s = normalise(s)
        name = "snd%d.wav" % number
        seconds, peak = write_wav(out_dir + "/" + name, s, rate, bits)
        results.append((number, name, rate, bits, seconds, peak))
    return results
