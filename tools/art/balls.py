# The balls: five colours, four numbers, 25 x 25 faces on a 500 x 50 sheet (192), and a spare
# sheet in another style (230).
#
# Legibility at 1x and with colour-vision deficiencies: the colours are spread in brightness
# (purple darkest, yellow brightest) and chosen so that every pair stays apart when protanopia,
# deuteranopia and tritanopia are simulated (vision.py checks it on every run), and each colour
# has its own badge shape behind the number (circle, square, diamond, level band, upright band),
# so colour and number both read without relying on hue alone.

from PIL import Image

from . import raster
from .raster import INK, KEY, Canvas

FACE = 25
# (light, base, dark) per colour index: 0 purple, 1 red, 2 blue, 3 green, 4 yellow.
COLOURS = [
    ((186, 160, 192), (116, 64, 130), (48, 26, 54)),
    ((212, 154, 142), (170, 54, 28), (71, 22, 11)),
    ((128, 168, 255), (0, 80, 255), (0, 33, 107)),
    ((170, 227, 188), (86, 199, 120), (36, 83, 50)),
    ((255, 251, 154), (255, 247, 54), (107, 103, 22)),
]
BADGE = ["circle", "square", "diamond", "band", "column"]
DIGIT_FONT = "DejaVuSans-Bold.ttf"


def _badge(c, kind, cx, cy, fill, line):
    if kind == "circle":
        c.circle(cx, cy, 6.2, fill=fill, outline=line, width=0.9)
    elif kind == "square":
        c.rect(cx - 5.6, cy - 5.6, cx + 5.6, cy + 5.6, fill=fill, outline=line, width=0.9, radius=1.2)
    elif kind == "diamond":
        c.polygon([(cx, cy - 8.6), (cx + 8.6, cy), (cx, cy + 8.6), (cx - 8.6, cy)], fill=fill, outline=line,
                  width=0.9)
    elif kind == "band":
        c.rect(cx - 11.5, cy - 5.2, cx + 11.5, cy + 5.2, fill=fill)
        c.line([(cx - 11.5, cy - 5.2), (cx + 11.5, cy - 5.2)], fill=line, width=0.9)
        c.line([(cx - 11.5, cy + 5.2), (cx + 11.5, cy + 5.2)], fill=line, width=0.9)
    elif kind == "column":
        c.rect(cx - 5.2, cy - 11.5, cx + 5.2, cy + 11.5, fill=fill)
        c.line([(cx - 5.2, cy - 11.5), (cx - 5.2, cy + 11.5)], fill=line, width=0.9)
        c.line([(cx + 5.2, cy - 11.5), (cx + 5.2, cy + 11.5)], fill=line, width=0.9)


def draw_ball(c, x, y, colour, number, style="badge"):
    """Draws a ball whose 25 x 25 face has its top-left corner at (x, y) in the canvas's units."""
    light, base, dark = COLOURS[colour]
    cx, cy = x + 12.5, y + 12.5
    # Body: a dark rim, then a shaded sphere.
    c.circle(cx, cy, 12.2, fill=INK + (255,))
    c.circle(cx, cy, 11.3, fill=dark + (255,))
    steps = 10
    for i in range(steps):
        t = i / (steps - 1)
        r = 10.8 * (1 - 0.75 * t)
        col = raster.lerp(base, light, t * t * 0.9)
        c.circle(cx - 3.0 * t, cy - 3.4 * t, r, fill=col + (255,))
    if style == "badge":
        # The badge is clipped to the ball (the bands reach its edge).
        layer = c.layer()
        _badge(layer, BADGE[colour], cx, cy + 0.3, CREAM_BADGE + (255,), INK + (255,))
        c.blend(layer, c.ellipse_mask(cx - 11.3, cy - 11.3, cx + 11.3, cy + 11.3))
        c.text(cx + 0.3, cy + 0.7, str(number + 1), DIGIT_FONT, 10, INK + (255,), anchor="mm")
    else:
        # Spare style: the number as pips of light on the sphere.
        pips = {0: [(0, 0)], 1: [(-3.2, -3.2), (3.2, 3.2)], 2: [(-3.8, -3.8), (0, 0), (3.8, 3.8)],
                3: [(-3.4, -3.4), (3.4, -3.4), (-3.4, 3.4), (3.4, 3.4)]}[number]
        for px, py in pips:
            c.circle(cx + px, cy + py, 2.3, fill=INK + (255,))
            c.circle(cx + px, cy + py, 1.5, fill=(255, 255, 255, 255))
    # Gloss.
    gloss = c.layer()
    gloss.ellipse(cx - 8.5, cy - 10.2, cx - 0.5, cy - 6.2, fill=(255, 255, 255, 120))
    c.blend(gloss)


def ball_face(colour, number, style="badge"):
    """One 25 x 25 ball face over the key colour, edges blended into the dark rim."""
    c = Canvas(FACE, FACE)
    draw_ball(c, 0, 0, colour, number, style)
    return raster.harden(c.down(), KEY, INK)


CREAM_BADGE = (255, 250, 236)


def sheet(style="badge", lower="dim"):
    img = Image.new("RGB", (500, 50), KEY)
    for colour in range(5):
        for number in range(4):
            face = ball_face(colour, number, style)
            x = 100 * colour + 25 * number
            img.paste(face, (x, 0))
            if lower == "dim":
                # A darker second set (e.g. for a paused or hinted board); the board uses row 0.
                px = face.load()
                dimmed = face.copy()
                dp = dimmed.load()
                for yy in range(FACE):
                    for xx in range(FACE):
                        if px[xx, yy] != KEY:
                            r, g, b = px[xx, yy]
                            dp[xx, yy] = (r * 5 // 10 + 8, g * 5 // 10 + 8, b * 5 // 10 + 16)
                img.paste(dimmed, (x, 25))
    return img
