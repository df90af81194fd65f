# Colour-vision check of the balls: the five ball colours seen with protanopia, deuteranopia and
# tritanopia (the Machado, Oliveira and Fernandes 2009 model at severity 1.0, applied in linear
# sRGB), every pair compared by its CIEDE2000 difference. The generator stops when a pair comes
# closer than MIN_DELTA_E in any of the four visions, and writes a sheet of the simulated balls.
#
# A ball's colour is the mean, in linear light, of its sphere: the face's pixels without the key,
# the dark rim and outline, the cream badge and the digit. The printed number is dark ink on a
# cream badge for every colour, so it reads the same in every vision; its contrast is printed
# too.

import math

from PIL import Image, ImageDraw

from . import balls, raster

# Machado et al. 2009, table of simulation matrices, severity 1.0 (dichromacy).
MATRICES = {
    "protanopia": ((0.152286, 1.052583, -0.204868),
                   (0.114503, 0.786281, 0.099216),
                   (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968),
                     (0.280085, 0.672501, 0.047413),
                     (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779),
                   (-0.078411, 0.930809, 0.147602),
                   (0.004733, 0.691367, 0.303900)),
}
VISIONS = ["normal"] + list(MATRICES)
NAMES = ["purple", "red", "blue", "green", "yellow"]

# Two balls 25 pixels wide must differ at a glance, not only side by side: CIEDE2000 of 2 is a
# just noticeable difference for large patches; 15 keeps every pair clearly apart on small ones.
MIN_DELTA_E = 15.0

# The ball colours before this check existed: green and yellow were only dE00 7.3 apart with
# protanopia. Kept for the before/after sheet in docs/.
EARLIER_COLOURS = [
    ((156, 106, 212), (80, 36, 138), (34, 12, 66)),
    ((255, 140, 116), (218, 54, 44), (110, 18, 18)),
    ((150, 205, 255), (56, 132, 232), (18, 52, 124)),
    ((190, 255, 170), (104, 210, 86), (32, 104, 36)),
    ((255, 252, 190), (250, 218, 56), (170, 116, 10)),
]


def _linear(v):
    v /= 255.0
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def _encode(v):
    v = min(1.0, max(0.0, v))
    return 255.0 * (12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055)


def simulate_linear(rgb_linear, vision):
    if vision == "normal":
        return tuple(rgb_linear)
    m = MATRICES[vision]
    return tuple(min(1.0, max(0.0, sum(m[i][j] * rgb_linear[j] for j in range(3)))) for i in range(3))


def simulate(rgb, vision):
    """An sRGB colour (0..255) as seen with a vision."""
    lin = simulate_linear([_linear(c) for c in rgb], vision)
    return tuple(int(round(_encode(c))) for c in lin)


def lab_of_linear(lin):
    """CIELAB (D65) of a linear sRGB colour."""
    r, g, b = lin
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883

    def f(t):
        return t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116

    fx, fy, fz = f(x), f(y), f(z)
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def delta_e2000(lab1, lab2):
    """CIEDE2000 colour difference (Sharma, Wu and Dalal's formulation)."""
    l1, a1, b1 = lab1
    l2, a2, b2 = lab2
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    cm = (c1 + c2) / 2
    g = 0.5 * (1 - math.sqrt(cm ** 7 / (cm ** 7 + 25 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = math.hypot(a1p, b1), math.hypot(a2p, b2)
    h1p = math.degrees(math.atan2(b1, a1p)) % 360 if c1p else 0.0
    h2p = math.degrees(math.atan2(b2, a2p)) % 360 if c2p else 0.0
    dl, dc = l2 - l1, c2p - c1p
    if c1p * c2p == 0:
        dh = 0.0
    elif abs(h2p - h1p) <= 180:
        dh = h2p - h1p
    else:
        dh = h2p - h1p - 360 if h2p > h1p else h2p - h1p + 360
    dhh = 2 * math.sqrt(c1p * c2p) * math.sin(math.radians(dh / 2))
    lm, cmp_ = (l1 + l2) / 2, (c1p + c2p) / 2
    if c1p * c2p == 0:
        hm = h1p + h2p
    elif abs(h1p - h2p) <= 180:
        hm = (h1p + h2p) / 2
    else:
        hm = (h1p + h2p + 360) / 2 if h1p + h2p < 360 else (h1p + h2p - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(hm - 30)) + 0.24 * math.cos(math.radians(2 * hm))
         + 0.32 * math.cos(math.radians(3 * hm + 6)) - 0.20 * math.cos(math.radians(4 * hm - 63)))
    dtheta = 30 * math.exp(-(((hm - 275) / 25) ** 2))
    rc = 2 * math.sqrt(cmp_ ** 7 / (cmp_ ** 7 + 25 ** 7))
    sl = 1 + 0.015 * (lm - 50) ** 2 / math.sqrt(20 + (lm - 50) ** 2)
    sc = 1 + 0.045 * cmp_
    sh = 1 + 0.015 * cmp_ * t
    rt = -math.sin(math.radians(2 * dtheta)) * rc
    return math.sqrt((dl / sl) ** 2 + (dc / sc) ** 2 + (dhh / sh) ** 2 + rt * (dc / sc) * (dhh / sh))


def _sphere_pixels(face):
    """The face's sphere pixels: no key, no dark rim or outline, no cream badge or digit."""
    out = []
    for c in face.getdata():
        if c == raster.KEY or sum(c) < 90:
            continue
        if min(c) > 225:  # the cream badge
            continue
        out.append(c)
    return out


def ball_colour_linear(colour):
    pixels = _sphere_pixels(balls.ball_face(colour, 0))
    return tuple(sum(_linear(p[i]) for p in pixels) / len(pixels) for i in range(3))


def report():
    """Lines of the check and the smallest difference found."""
    colours = [ball_colour_linear(c) for c in range(5)]
    lines, smallest = [], None
    for vision in VISIONS:
        labs = [lab_of_linear(simulate_linear(c, vision)) for c in colours]
        pairs = []
        for i in range(5):
            for j in range(i + 1, 5):
                d = delta_e2000(labs[i], labs[j])
                pairs.append((d, NAMES[i], NAMES[j]))
                if smallest is None or d < smallest[0]:
                    smallest = (d, vision, NAMES[i], NAMES[j])
        pairs.sort()
        worst = pairs[0]
        lines.append("colour vision %-12s closest pair %s/%s dE00 %5.1f; all pairs: %s" % (
            vision, worst[1], worst[2], worst[0], " ".join("%s/%s %.1f" % (a[:3], b[:3], d) for d, a, b in
                                                         sorted(pairs, key=lambda p: (p[1], p[2])))))
    ink = lab_of_linear([_linear(c) for c in raster.INK])
    cream = lab_of_linear([_linear(c) for c in balls.CREAM_BADGE])
    lines.append("colour vision: number ink on badge dE00 %.1f in every vision (both near-grey)" %
                 delta_e2000(ink, cream))
    return lines, smallest


def check():
    """Prints the figures; stops the generator when a pair of colours is too close."""
    lines, smallest = report()
    for line in lines:
        print(line)
    d, vision, a, b = smallest
    if d < MIN_DELTA_E:
        raise SystemExit("colour vision: %s and %s are only dE00 %.1f apart with %s (at least %.0f wanted)" %
                         (a, b, d, vision, MIN_DELTA_E))
    print("colour vision: every pair at least dE00 %.1f apart (wanted %.0f; closest %s/%s, %s)" %
          (d, MIN_DELTA_E, a, b, vision))


def before_after():
    """The sheet of docs/colour-vision.png: the earlier colours above, the current ones below."""
    current = list(balls.COLOURS)
    balls.COLOURS[:] = EARLIER_COLOURS
    try:
        _, (d, vision, a, b) = report()
        before = sheet("before: closest pair %s/%s dE00 %.1f (%s)" % (a, b, d, vision))
    finally:
        balls.COLOURS[:] = current
    _, (d, vision, a, b) = report()
    after = sheet("after: closest pair %s/%s dE00 %.1f (%s); wanted at least %.0f" % (a, b, d, vision, MIN_DELTA_E))
    out = Image.new("RGB", (before.size[0], before.size[1] + after.size[1] + 8), (96, 96, 104))
    out.paste(before, (0, 0))
    out.paste(after, (0, before.size[1] + 8))
    return out


def sheet(title):
    """The twenty balls in every vision, one row per vision, at 2x."""
    row = Image.new("RGB", (500, 25), (40, 44, 70))
    for colour in range(5):
        for number in range(4):
            face = balls.ball_face(colour, number)
            bg = Image.new("RGB", face.size, (40, 44, 70))
            mask = Image.new("L", face.size, 0)
            mp = mask.load()
            fp = face.load()
            for y in range(25):
                for x in range(25):
                    mp[x, y] = 0 if fp[x, y] == raster.KEY else 255
            bg.paste(face, (0, 0), mask)
            row.paste(bg, (100 * colour + 25 * number, 0))
    fnt = raster.font("DejaVuSans.ttf", 12)
    out = Image.new("RGB", (1000 + 130, 24 + 58 * len(VISIONS)), (40, 44, 70))
    d = ImageDraw.Draw(out)
    d.text((6, 4), title, font=fnt, fill=(255, 255, 255))
    for k, vision in enumerate(VISIONS):
        sim = row.copy()
        px = sim.load()
        cache = {}
        for y in range(25):
            for x in range(500):
                c = px[x, y]
                if c not in cache:
                    cache[c] = simulate(c, vision)
                px[x, y] = cache[c]
        y = 24 + 58 * k
        d.text((6, y + 18), vision, font=fnt, fill=(255, 255, 255))
        out.paste(sim.resize((1000, 50), Image.NEAREST), (124, y))
    return out
