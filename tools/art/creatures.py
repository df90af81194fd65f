# The level creatures (271, 272, 273, 322, 323) as looping frame strips in the top half of their
# pictures, and the eyelids of the level-1 creature (262).
#
# 271 keeps its head still in every frame: the eyelids are drawn at a fixed place on the screen,
# (179, 179), while the creature stands at (140, 171), so its eyes sit at frame x 39..60,
# y 8..22. 272 and 322 stand high enough to reach the best-score box, so the top rows of their
# frames stay empty where the number shows.

import math

from PIL import Image

from . import raster
from .raster import INK, KEY, Canvas, lerp

WHITE_EYE = (250, 250, 255)


def _shaded_ellipse(c, x0, y0, x1, y1, base, light, dark, outline=INK, width=1.0):
    """An ellipse with a dark outline and a soft highlight towards the top left."""
    c.ellipse(x0 - width, y0 - width, x1 + width, y1 + width, fill=outline + (255,))
    c.ellipse(x0, y0, x1, y1, fill=dark + (255,))
    w, h = x1 - x0, y1 - y0
    for i in range(6):
        t = i / 5.0
        k = 1 - 0.55 * t
        cx = (x0 + x1) / 2 - w * 0.12 * t
        cy = (y0 + y1) / 2 - h * 0.14 * t
        col = lerp(base, light, t * t)
        c.ellipse(cx - w / 2 * k * 0.96, cy - h / 2 * k * 0.96, cx + w / 2 * k * 0.96, cy + h / 2 * k * 0.96,
                  fill=col + (255,))


def _eye(c, cx, cy, r, look=(0.0, 0.0), pupil=INK):
    c.circle(cx, cy, r + 0.9, fill=INK + (255,))
    c.circle(cx, cy, r, fill=WHITE_EYE + (255,))
    c.circle(cx + look[0] * r * 0.4, cy + look[1] * r * 0.4, r * 0.5, fill=pupil + (255,))
    c.circle(cx + look[0] * r * 0.4 - r * 0.2, cy + look[1] * r * 0.4 - r * 0.25, r * 0.17,
             fill=(255, 255, 255, 255))


def _limb(c, pts, colour, width):
    c.line(pts, fill=INK + (255,), width=width + 1.8)
    c.line(pts, fill=colour + (255,), width=width)


class _Scaled:
    """Draws on a canvas with every coordinate scaled by k about an origin (to size a figure)."""

    def __init__(self, c, k, ox, oy):
        self.c, self.k, self.ox, self.oy = c, k, ox, oy

    def _p(self, x, y):
        return self.ox + (x - self.ox) * self.k, self.oy + (y - self.oy) * self.k

    def circle(self, cx, cy, r, **kw):
        x, y = self._p(cx, cy)
        self.c.circle(x, y, r * self.k, **kw)

    def ellipse(self, x0, y0, x1, y1, **kw):
        a, b = self._p(x0, y0)
        c_, d = self._p(x1, y1)
        self.c.ellipse(a, b, c_, d, **kw)

    def polygon(self, pts, **kw):
        self.c.polygon([self._p(x, y) for x, y in pts], **kw)

    def line(self, pts, fill, width=1):
        self.c.line([self._p(x, y) for x, y in pts], fill=fill, width=width * self.k)


def _strip(frames, fw, fh, draw, height=None):
    """Renders `frames` frames side by side in the top fh rows of a picture of `height` rows."""
    img = Image.new("RGB", (fw * frames, height or fh * 2), KEY)
    for f in range(frames):
        c = Canvas(fw, fh)
        draw(c, f / frames, f)
        img.paste(raster.harden(c.down(), KEY, INK), (fw * f, 0))
    return img


# --- 271: Pip, a round owlet; its head stays still so the lids fit -------------------------

PIP_BODY = ((236, 150, 60), (255, 214, 140), (150, 80, 30))
PIP_EYES = ((44.5, 15.5), (55.5, 15.5))
PIP_EYE_R = 4.2
PIP_HEAD = (50.0, 19.0, 17.0)
PIP_FACE = (255, 222, 160)


def _pip(c, t, f):
    base, light, dark = PIP_BODY
    bob = 1.5 * math.sin(2 * math.pi * t)
    flap = math.sin(2 * math.pi * t)
    # Feet, gripping a little perch.
    c.rect(26, 92, 74, 96, fill=INK + (255,), radius=2)
    c.rect(27, 93, 73, 95, fill=(140, 96, 60, 255), radius=1.5)
    for fx in (42, 58):
        for dx in (-3, 0, 3):
            _limb(c, [(fx, 86 + bob * 0.5), (fx + dx, 92)], (250, 190, 60), 1.5)
    # Wings: feathered teardrops that swing out and back.
    for side in (-1, 1):
        rx, ry = 50 + side * 18, 42 + bob
        theta = math.radians(side * (28 + 34 * flap))  # 0 = hanging straight down
        for k, (length, width, col) in enumerate(((32, 13, dark), (26, 9, base))):
            pts = []
            for i in range(24):
                u = 2 * math.pi * i / 24
                px_, py_ = width / 2 * math.sin(u) * (1 - 0.4 * (1 + math.cos(u)) / 2), length / 2 * (1 - math.cos(u))
                pts.append((rx + px_ * math.cos(theta) + py_ * math.sin(theta),
                            ry - px_ * math.sin(theta) + py_ * math.cos(theta)))
            if k == 0:
                c.polygon(pts, fill=INK + (255,))
                pts = [(x + (rx - x) * 0.08, y + (ry - y) * 0.06) for x, y in pts]
            c.polygon(pts, fill=col + (255,))
    # Body, overlapping the head from below; a pale belly with feather marks.
    _shaded_ellipse(c, 27, 28 + bob, 73, 90 + bob * 0.5, base, light, dark)
    c.ellipse(36, 46 + bob, 64, 86 + bob * 0.5, fill=(255, 236, 200, 255))
    for row, y in enumerate((54, 62, 70, 78)):
        for k in range(3 - row % 2):
            x = 43 + 7 * k + (3.5 if row % 2 else 0)
            c.line([(x - 2, y + bob - 1.5), (x, y + bob), (x + 2, y + bob - 1.5)], fill=(214, 150, 80, 255),
                   width=0.9)
    # Head: a plain disc around the eyes (the lids match its colour), ear tufts.
    hx, hy, hr = PIP_HEAD
    for side in (-1, 1):
        c.polygon([(hx + side * 7, hy - 12), (hx + side * 17, hy - 20), (hx + side * 15, hy - 5)],
                  fill=INK + (255,))
        c.polygon([(hx + side * 8, hy - 11.5), (hx + side * 15.8, hy - 17.8), (hx + side * 14.2, hy - 6.5)],
                  fill=dark + (255,))
    c.circle(hx, hy, hr + 1, fill=INK + (255,))
    c.circle(hx, hy, hr, fill=base + (255,))
    c.ellipse(hx - 14, hy - 9, hx + 14, hy + 9, fill=PIP_FACE + (255,))
    look = [(0, 0), (0.5, 0), (0.5, 0.3), (0, 0.4), (-0.5, 0.2), (-0.5, 0)][f % 6]
    for ex, ey in PIP_EYES:
        _eye(c, ex, ey, PIP_EYE_R, look)
    # Beak, below the eyes.
    c.polygon([(47.5, 21), (52.5, 21), (50, 26.5)], fill=INK + (255,))
    c.polygon([(48.3, 21.6), (51.7, 21.6), (50, 25.2)], fill=(255, 190, 40, 255))


def pip():
    return _strip(6, 100, 100, _pip)


def eyelids():
    """262: two 22 x 15 frames, eyes closed and half closed, placed at (179, 179)."""
    img = Image.new("RGB", (44, 15), KEY)
    base = PIP_FACE
    for f in range(2):
        c = Canvas(22, 15)
        for ex, ey in PIP_EYES:
            lx, ly = ex - 39, ey - 8  # eye centre within the lid frame
            r = PIP_EYE_R + 1.6
            if f == 0:
                c.circle(lx, ly, r, fill=INK + (255,))
                c.circle(lx, ly, r - 0.9, fill=base + (255,))
                c.line([(lx - r + 1.2, ly + 0.5), (lx, ly + 2.0), (lx + r - 1.2, ly + 0.5)], fill=INK + (255,),
                       width=1.0)
            else:
                c.ellipse(lx - r, ly - r, lx + r, ly + r, fill=INK + (255,))
                c.ellipse(lx - r + 0.9, ly - r + 0.9, lx + r - 0.9, ly + r - 0.9, fill=WHITE_EYE + (255,))
                c.circle(lx, ly + 1.2, PIP_EYE_R * 0.5, fill=INK + (255,))
                # Upper lid down to the middle.
                lid = c.layer()
                lid.ellipse(lx - r, ly - r, lx + r, ly + r, fill=INK + (255,))
                lid.ellipse(lx - r + 0.9, ly - r + 0.9, lx + r - 0.9, ly + r - 0.9, fill=base + (255,))
                c.blend(lid, c.rect_mask(0, 0, 22, ly + 0.6))
                c.line([(lx - r + 0.6, ly + 0.5), (lx + r - 0.6, ly + 0.5)], fill=INK + (255,), width=1.0)
        img.paste(raster.harden(c.down(), KEY, INK), (22 * f, 0))
    return img


# --- 272: Boing, a jelly that hops (90 x 120) --------------------------------------------------

def _boing(c, t, f):
    # Hop cycle: squash on the ground, stretch in the air.
    s = math.sin(2 * math.pi * t)
    lift = max(0.0, s) * 16
    squash = 1 - 0.22 * math.cos(2 * math.pi * t)
    w = 44 / squash ** 0.5
    h = 56 * squash
    bottom = 114 - lift
    x0, x1 = 45 - w / 2, 45 + w / 2
    y0 = bottom - h
    # Shadow on the ground.
    c.ellipse(45 - 22 + lift * 0.5, 113, 45 + 22 - lift * 0.5, 118, fill=(20, 30, 60, 255))
    c.rect(x0 - 1, y0 - 1, x1 + 1, bottom + 1, fill=INK + (255,), radius=w / 2.6)
    c.rect(x0, y0, x1, bottom, fill=(40, 160, 110, 255), radius=w / 2.8)
    g = c.layer()
    g.rect(x0 + 3, y0 + 3, x1 - 5, bottom - 8, fill=(110, 230, 170, 200), radius=w / 3.2)
    g.ellipse(x0 + 6, y0 + 5, x0 + 16, y0 + 14, fill=(230, 255, 240, 230))
    c.blend(g)
    ey = y0 + h * 0.36
    look = (math.cos(2 * math.pi * t) * 0.6, 0.2)
    _eye(c, 45 - 9, ey, 5.5, look)
    _eye(c, 45 + 9, ey, 5.5, look)
    # Mouth: open when in the air.
    my = ey + 11
    if lift > 4:
        c.ellipse(45 - 5, my - 2, 45 + 5, my + 5, fill=INK + (255,))
        c.ellipse(45 - 3, my + 1, 45 + 3, my + 4, fill=(230, 90, 100, 255))
    else:
        c.line([(45 - 6, my), (45, my + 3), (45 + 6, my)], fill=INK + (255,), width=1.4)
    # Little arms.
    for side in (-1, 1):
        ax = 45 + side * w / 2
        _limb(c, [(ax, ey + 12), (ax + side * 7, ey + 6 - 8 * s)], (40, 160, 110), 2.2)


def boing():
    return _strip(6, 90, 120, _boing)


# --- 273: Flit, a bat that flaps (100 x 100; the start screen uses rows 0..98) -----------------

def _flit(c, t, f):
    c = _Scaled(c, 1.12, 50, 50)
    flap = math.cos(2 * math.pi * t)
    bob = -3 * flap
    cx, cy = 50, 48 + bob
    wing = (110, 70, 190)
    for side in (-1, 1):
        tipy = cy - 26 * flap
        pts = [(cx + side * 8, cy - 6), (cx + side * 30, tipy - 8), (cx + side * 44, tipy + 4),
               (cx + side * 36, cy + 8 - 8 * flap), (cx + side * 27, cy + 4 - 4 * flap),
               (cx + side * 18, cy + 12 - 4 * flap), (cx + side * 8, cy + 8)]
        c.polygon(pts, fill=INK + (255,))
        inner = [(x - side * 1.2, y + 0.8) for x, y in pts]
        c.polygon(inner, fill=wing + (255,))
        for k in (0.45, 0.75):
            c.line([(cx + side * 9, cy - 2), (cx + side * (9 + 32 * k), tipy + (cy - tipy) * k * 0.6)],
                   fill=(70, 40, 130, 255), width=0.9)
    _shaded_ellipse(c, cx - 13, cy - 14, cx + 13, cy + 16, (140, 96, 220), (200, 170, 255), (70, 40, 130))
    # Ears.
    for side in (-1, 1):
        c.polygon([(cx + side * 4, cy - 12), (cx + side * 10, cy - 22), (cx + side * 11, cy - 9)],
                  fill=INK + (255,))
        c.polygon([(cx + side * 5, cy - 12), (cx + side * 9.6, cy - 19.5), (cx + side * 10, cy - 10)],
                  fill=(140, 96, 220, 255))
    look = (0.4 * math.sin(2 * math.pi * t), 0.1)
    _eye(c, cx - 5.5, cy - 3, 4.2, look, pupil=(40, 20, 60))
    _eye(c, cx + 5.5, cy - 3, 4.2, look, pupil=(40, 20, 60))
    c.line([(cx - 4, cy + 6), (cx, cy + 8), (cx + 4, cy + 6)], fill=INK + (255,), width=1.2)
    c.polygon([(cx - 2.5, cy + 6.5), (cx - 1, cy + 9.5), (cx + 0.2, cy + 6.9)], fill=(255, 255, 255, 255))
    # Feet.
    for side in (-1, 1):
        _limb(c, [(cx + side * 5, cy + 15), (cx + side * 6, cy + 20)], (250, 200, 80), 1.4)


def flit():
    return _strip(8, 100, 100, _flit)


# --- 323: Coral, an octopus waving its arms (100 x 100) ---------------------------------------

def _coral(c, t, f):
    base, light, dark = (240, 96, 84), (255, 180, 150), (150, 40, 40)
    cx, cy = 50, 40 + 1.5 * math.sin(2 * math.pi * t)
    arms = []
    for k in range(6):
        x0 = cx - 20 + 8 * k
        pts = []
        for j in range(13):
            u = j / 12.0
            sway = 9 * math.sin(2 * math.pi * (t + k / 6.0) + u * 3.4) * u ** 1.3
            pts.append((x0 + (x0 - cx) * u * 1.0 + sway, cy + 14 + 42 * u - 6 * u * u))
        arms.append((k, pts))
    # Tapered arms: all outlines first, then the fills, so the segments join without seams.
    for k, pts in arms:
        for j in range(12):
            c.line([pts[j], pts[j + 1]], fill=INK + (255,), width=7.2 * (1 - 0.62 * j / 12) + 1.8)
    for k, pts in arms:
        col = dark if k % 2 else base
        for j in range(12):
            c.line([pts[j], pts[j + 1]], fill=col + (255,), width=7.2 * (1 - 0.62 * j / 12))
        for j in (3, 6, 9):
            c.circle(pts[j][0], pts[j][1], 1.2 * (1 - 0.4 * j / 12), fill=light + (255,))
    _shaded_ellipse(c, cx - 24, cy - 26, cx + 24, cy + 22, base, light, dark)
    # Spots.
    for sx, sy, r in ((-12, -14, 3), (10, -18, 2.4), (15, -6, 2), (-17, -2, 1.8)):
        c.circle(cx + sx, cy + sy, r, fill=dark + (255,))
    look = [(0.5, 0), (0.3, 0.3), (0, 0.4), (-0.3, 0.3), (-0.5, 0), (-0.2, -0.2), (0.2, -0.2)][f % 7]
    _eye(c, cx - 9, cy + 2, 5.5, look)
    _eye(c, cx + 9, cy + 2, 5.5, look)
    c.ellipse(cx - 4, cy + 11, cx + 4, cy + 16, fill=INK + (255,))
    c.ellipse(cx - 2.5, cy + 12, cx + 2.5, cy + 15, fill=(120, 20, 40, 255))


def coral():
    return _strip(7, 100, 100, _coral)


# --- 322: Bolt, a small robot dancing (110 x 100) ---------------------------------------------

def _bolt(c, t, f):
    metal, light, dark = (150, 170, 200), (230, 240, 255), (70, 84, 120)
    sway = 6 * math.sin(2 * math.pi * t)
    hop = 2.5 * abs(math.sin(2 * math.pi * t))
    cx = 55 + sway * 0.5
    top = 30 - hop
    # Legs.
    for side in (-1, 1):
        lx = cx + side * 9
        _limb(c, [(lx, top + 48), (lx + side * 2 + sway * 0.3 * side, top + 62)], dark, 4)
        c.rect(lx - 6 + side * 2, top + 61, lx + 6 + side * 2, top + 66, fill=INK + (255,), radius=2)
        c.rect(lx - 5 + side * 2, top + 62, lx + 5 + side * 2, top + 65, fill=(240, 180, 60, 255), radius=1.5)
    # Arms, waving in turn.
    for side in (-1, 1):
        phase = math.sin(2 * math.pi * t + (0 if side < 0 else math.pi))
        sx, sy = cx + side * 18, top + 30
        ex, ey = sx + side * 10, sy - 4 - 14 * phase
        _limb(c, [(sx, sy), (ex, ey)], metal, 3)
        c.circle(ex, ey, 3.2, fill=INK + (255,))
        c.circle(ex, ey, 2.3, fill=(240, 180, 60, 255))
    # Body.
    c.rect(cx - 18, top + 22, cx + 18, top + 50, fill=INK + (255,), radius=5)
    c.paste_gradient(int(cx - 17), int(top + 23), int(cx + 17), int(top + 49), light, dark)
    c.rect(cx - 8, top + 29, cx + 8, top + 43, fill=(20, 30, 60, 255), radius=2)
    lights = [(255, 90, 80), (255, 220, 80), (110, 230, 140)]
    for k in range(3):
        on = (f + k) % 3 == 0
        col = lights[k] if on else lerp(lights[k], (20, 30, 60), 0.6)
        c.circle(cx - 4.5 + 4.5 * k, top + 36, 1.6, fill=col + (255,))
    # Head: below the top rows, with an antenna off to the side of the number box.
    hx, hy = cx + sway * 0.3, top + 10
    c.line([(hx + 9, hy - 8), (hx + 15, hy - 16)], fill=INK + (255,), width=2.4)
    c.line([(hx + 9, hy - 8), (hx + 15, hy - 16)], fill=dark + (255,), width=1.2)
    c.circle(hx + 15, hy - 16, 2.6, fill=INK + (255,))
    c.circle(hx + 15, hy - 16, 1.8, fill=((255, 90, 80) if f % 2 else (255, 220, 120)) + (255,))
    c.rect(hx - 15, hy - 9, hx + 15, hy + 12, fill=INK + (255,), radius=6)
    c.paste_gradient(int(hx - 14), int(hy - 8), int(hx + 14), int(hy + 11), light, metal)
    c.rect(hx - 11, hy - 5, hx + 11, hy + 7, fill=(20, 30, 60, 255), radius=3)
    look = 1.8 * math.sin(2 * math.pi * t)
    for side in (-1, 1):
        c.circle(hx + side * 5 + look, hy + 0.5, 3, fill=(120, 230, 255, 255))
        c.circle(hx + side * 5 + look - 0.8, hy - 0.3, 1, fill=(255, 255, 255, 255))


def bolt():
    return _strip(8, 110, 100, _bolt)
