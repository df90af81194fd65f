# Bitmap font strips: DejaVu glyphs rendered into the glyph-strip layout the kit reads.
#
# Layout (see platform/KitBitmapFont.h): one row of cells as high as the font; row 0 holds a
# marker at the first column of every cell and one just right of the last cell (192 markers);
# the colour key is the background, read by the game from pixel (0, 4). Cells follow the order
# U+0020..U+007E then U+00A0..U+00FF. Glyph pixels lie in rows 1..height-1.
#
# The text colour is baked in. Glyph edges are antialiased only against the glyph's own outline
# or shadow colour, never against the key, so no key-coloured fringe shows.

from PIL import Image, ImageDraw

from . import raster
from .raster import INK, KEY

CHARS = [chr(c) for c in list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))]
MARKER = (255, 255, 255)
FIRST_ROW = 1  # row 0 is the marker row


class FontStyle:
    def __init__(self, number, width, height, face, sizes, fill_top, fill_bottom, outline=1, shadow=0,
                 gap=0, digit_face=None, digit_size=None, outline_colour=INK, space=None, alnum_gap=0,
                 symbol_shrink=0, digit_outline=None, digit_shadow=0, mono=False, wide_gap=False, squeeze=1.0):
        self.number = number
        self.width = width
        self.height = height
        self.face = face
        self.sizes = sizes  # candidate pixel sizes, largest first
        self.fill_top = fill_top
        self.fill_bottom = fill_bottom
        self.outline = outline
        self.shadow = shadow
        self.gap = gap
        self.digit_face = digit_face
        self.digit_size = digit_size
        self.outline_colour = outline_colour
        self.space = space
        self.alnum_gap = alnum_gap  # extra column after ASCII letters and digits
        self.wide_gap = wide_gap  # the same after ASCII punctuation
        self.symbol_shrink = symbol_shrink  # Latin-1 symbols drawn this much smaller
        self.digit_outline = digit_outline  # digits' own outline and shadow (None: the font's)
        self.digit_shadow = digit_shadow
        self.mono = mono  # one-bit hinted glyphs (digits with their own face stay smooth)
        self.squeeze = squeeze  # horizontal scale of the glyphs: a tall, narrow face where room is short


class Glyph:
    def __init__(self, coverage, ink_box):
        self.coverage = coverage  # L image
        self.box = ink_box  # (x0, y0, x1, y1) relative to the render origin, baseline at y = 0


RENDER_PAD = 8


def render(face, size, ch, mono=False, squeeze=1.0):
    """Coverage of one character; mono uses FreeType's hinted one-bit rendering, which gives the
    crispest glyphs at the smallest sizes. squeeze narrows the glyph and keeps its height."""
    if ch == "\xad":  # the soft hyphen has no ink of its own; show it as a hyphen
        ch = "-"
    fnt = raster.font(face, size)
    w = size * 3 + RENDER_PAD * 2
    h = size * 3 + RENDER_PAD * 2
    img = Image.new("L", (w, h), 0)
    base = RENDER_PAD + size * 2
    d = ImageDraw.Draw(img)
    if mono:
        d.fontmode = "1"
    d.text((RENDER_PAD, base), ch, font=fnt, fill=255, anchor="ls")
    bb = img.getbbox()
    if bb is None:
        return None
    cov = img.crop(bb)
    x0 = bb[0] - RENDER_PAD
    if squeeze != 1.0:
        cov = cov.resize((max(1, round(cov.size[0] * squeeze)), cov.size[1]), Image.LANCZOS)
        x0 = round(x0 * squeeze)
    return Glyph(cov, (x0, bb[1] - base, x0 + cov.size[0], bb[3] - base))


def _face_for(style, ch, size):
    """(face, size, mono) of one character."""
    if style.digit_face and ch.isdigit():
        return style.digit_face, style.digit_size, False
    if style.symbol_shrink and ord(ch) >= 0xA0 and not ch.isalpha():
        return style.face, size - style.symbol_shrink, style.mono
    return style.face, size, style.mono


def _edges(style, ch):
    """(outline, shadow) of one character: digits may be drawn bolder than the rest."""
    if ch.isdigit() and style.digit_outline is not None:
        return style.digit_outline, style.digit_shadow
    return style.outline, style.shadow


def _space_width(style, size):
    if style.space is not None:
        return style.space
    return max(3, size // 3 + style.outline)


def _extra(style, ch):
    outline, shadow = _edges(style, ch)
    extra = 2 * outline + shadow + style.gap
    if ch.isascii() and ch.isalnum():
        extra += style.alnum_gap
    elif style.wide_gap and ch.isascii():
        extra += style.alnum_gap
    return extra


def _fits(style, g, ch, baseline):
    outline, shadow = _edges(style, ch)
    return baseline + g.box[1] - outline >= FIRST_ROW and baseline + g.box[3] + outline + shadow <= style.height


def _layout(style, size):
    """Glyphs, cell widths and baseline for one size, or None when the strip does not fit."""
    # The ASCII block (with its outlines) is centred in rows 1..height-1; rarer characters that
    # reach further (accented capitals) get a smaller size until they fit.
    ascii_glyphs = [(c, render(*_face_for(style, c, size)[:2], c, _face_for(style, c, size)[2], style.squeeze))
                    for c in CHARS[:95]]
    top = min(g.box[1] - _edges(style, c)[0] for c, g in ascii_glyphs if g)
    bottom = max(g.box[3] + sum(_edges(style, c)) for c, g in ascii_glyphs if g)
    room = style.height - FIRST_ROW
    if bottom - top > room:
        return None
    baseline = FIRST_ROW + (room - (bottom - top)) // 2 - top
    glyphs, widths = [], []
    for ch in CHARS:
        if ch in (" ", "\xa0"):
            glyphs.append(None)
            widths.append(_space_width(style, size))
            continue
        face, sz, mono = _face_for(style, ch, size)
        g = render(face, sz, ch, mono, style.squeeze)
        while g and not _fits(style, g, ch, baseline) and sz > 5:
            sz -= 1
            g = render(face, sz, ch, mono, style.squeeze)
        if g and not _fits(style, g, ch, baseline):
            return None
        glyphs.append(g)
        widths.append((g.box[2] - g.box[0] if g else 1) + _extra(style, ch))
    if sum(widths) > style.width - 1:
        return None
    return glyphs, widths, baseline


def build(style):
    """Renders the strip of one font; returns (RGB image, info dict)."""
    for size in style.sizes:
        lay = _layout(style, size)
        if lay:
            break
    else:
        raise SystemExit("font %d: no size fits %dx%d" % (style.number, style.width, style.height))
    glyphs, widths, baseline = lay
    img = Image.new("RGB", (style.width, style.height), KEY)
    px = img.load()
    x = 0
    for ch, g, w in zip(CHARS, glyphs, widths):
        px[x, 0] = MARKER
        o, sh = _edges(style, ch)
        if g is not None:
            cov = g.coverage
            cw, ch_h = cov.size
            # Canvas for the glyph with room for outline and shadow.
            gw, gh = cw + 2 * o + sh, ch_h + 2 * o + sh
            core = Image.new("L", (gw, gh), 0)
            core.paste(cov, (o, o))
            # Faint glyphs of small sizes keep at least their strongest pixels.
            cut = min(96, core.getextrema()[1])
            solid = core.point(lambda v: 255 if v >= cut else 0)
            edge = raster.dilate(solid, o) if o else solid
            shadow = Image.new("L", (gw, gh), 0)
            if sh:
                shadow.paste(edge, (sh, sh))
            cp, ep, sp = core.load(), edge.load(), shadow.load()
            oy = baseline + g.box[1] - o  # strip row of the glyph canvas's top
            for yy in range(gh):
                row = oy + yy
                assert FIRST_ROW <= row < style.height or not any(ep[xx, yy] or sp[xx, yy] for xx in range(gw)), ch
                t = (yy - o) / max(1, ch_h - 1)
                fill = raster.lerp(style.fill_top, style.fill_bottom, min(1.0, max(0.0, t)))
                for xx in range(gw):
                    c = cp[xx, yy]
                    col = None
                    if c >= cut or (o and ep[xx, yy]):
                        col = raster.lerp(style.outline_colour, fill, c / 255.0) if o else fill
                    elif sp[xx, yy]:
                        col = style.outline_colour
                    if col is not None:
                        px[x + xx, row] = col
        x += w
    px[x, 0] = MARKER
    info = {"advances": widths, "baseline": baseline, "size": size}
    return img, info


def measure(info, text, spacing=0):
    """Width of a text drawn the kit's way: advances plus spacing after each character."""
    total = 0
    for ch in text:
        i = CHARS.index(ch) if ch in CHARS else CHARS.index("?")
        total += info["advances"][i] + spacing
    return total


STYLES = [
    # small: labels on the dark panels, counters and burst values over the balls
    FontStyle(194, 1469, 17, "DejaVuSansCondensed-Bold.ttf", range(12, 6, -1), raster.WHITE, raster.CREAM),
    # big: messages over the board, level bonus. Tall and narrow: "Level 12", centred at x 120,
    # must end before the Best box at x 150, and "Game is Paused!" from x 20 before the panel at
    # x 138; no shadow column and a narrow space for the same reason.
    FontStyle(195, 2820, 36, "DejaVuSansCondensed-Bold.ttf", range(21, 12, -1), raster.GOLD, raster.ORANGE,
              outline=1, shadow=0, space=4, squeeze=0.55),
    # keyboard labels on green keys and the name field
    FontStyle(201, 1140, 13, "DejaVuSansCondensed-Bold.ttf", range(10, 5, -1), raster.WHITE, raster.WHITE,
              outline=0, shadow=1),
    # score digits
    FontStyle(229, 2750, 22, "DejaVuSans-Bold.ttf", range(20, 8, -1), raster.WHITE, raster.GOLD, outline=1,
              shadow=1, digit_face="DejaVuSans-Bold.ttf", digit_size=19),
    # medium counters: level, best score, bonus
    FontStyle(233, 1150, 17, "DejaVuSansCondensed.ttf", range(11, 5, -1), (200, 240, 255), raster.GLASS,
              outline=0, shadow=1, alnum_gap=1, symbol_shrink=3, digit_face="DejaVuSans-Bold.ttf", digit_size=12,
              digit_outline=1, digit_shadow=0, mono=True, space=4),
    # hall of fame and tournament rows
    FontStyle(328, 1150, 17, "DejaVuSansCondensed.ttf", range(11, 5, -1), raster.WHITE, (220, 226, 255),
              outline=0, shadow=1, alnum_gap=1, symbol_shrink=3, space=4, mono=True, wide_gap=True),
    # a spare of the row font in gold
    FontStyle(329, 1150, 17, "DejaVuSansCondensed.ttf", range(11, 5, -1), raster.GOLD, raster.GOLD, outline=0,
              shadow=1, alnum_gap=1, symbol_shrink=3, space=4, mono=True, wide_gap=True),
]


def draw_text(dst, strip, info, x, y, text, spacing=0):
    """Draws text onto an RGB image the way the kit does: each cell's non-key pixels, rows 1 up."""
    lefts = [0]
    for a in info["advances"]:
        lefts.append(lefts[-1] + a)
    sp = strip.load()
    dp = dst.load()
    for ch in text:
        i = CHARS.index(ch) if ch in CHARS else CHARS.index("?")
        for cx in range(lefts[i], lefts[i + 1]):
            for cy in range(1, strip.size[1]):
                c = sp[cx, cy]
                if c != KEY:
                    tx, ty = x + cx - lefts[i], y + cy
                    if 0 <= tx < dst.size[0] and 0 <= ty < dst.size[1]:
                        dp[tx, ty] = c
        x += info["advances"][i] + spacing
    return x
