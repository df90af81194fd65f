# Shared drawing pieces of the screens: backgrounds, buttons, caption boxes, titles and text.

from PIL import Image, ImageDraw

from . import raster
from .raster import GOLD, INK, NIGHT, WHITE, Canvas

BOLD = "DejaVuSans-Bold.ttf"
COND_BOLD = "DejaVuSansCondensed-Bold.ttf"
SANS = "DejaVuSans.ttf"


def night_background(w, h, seed=0, stars=True):
    """The game's backdrop: a deep blue night with a few soft stars."""
    img = raster.vgradient(w, h, (10, 14, 38), (34, 46, 104))
    if stars:
        import random

        rnd = random.Random(seed)
        px = img.load()
        for _ in range(w * h // 700):
            x, y = rnd.randrange(w), rnd.randrange(h)
            b = rnd.choice((90, 120, 160, 200))
            r, g, bb = px[x, y]
            px[x, y] = (max(r, b), max(g, b), max(bb, min(255, b + 30)))
    return img


def composite(base, canvas):
    return raster.over(base, canvas.down())


def panel(c, x0, y0, x1, y1, top=(38, 52, 118), bottom=(22, 30, 74), edge=(110, 140, 220), radius=4):
    """A calm rounded panel with a light edge (drawn on a 4x canvas)."""
    c.rect(x0, y0, x1, y1, fill=INK + (255,), radius=radius + 1)
    g = c.layer()
    g.paste_gradient(x0 + 1, y0 + 1, x1 - 1, y1 - 1, top, bottom)
    mask = Image.new("L", c.img.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(c.box(x0 + 1, y0 + 1, x1 - 1, y1 - 1), radius=radius * raster.SS,
                                           fill=255)
    c.blend(g, mask)
    c.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, outline=edge + (255,), width=0.75, radius=radius)


def button(c, x, y, w, h, top=(70, 96, 196), bottom=(34, 48, 120), edge=(170, 200, 255), radius=5):
    """A raised rounded button face."""
    c.rect(x, y, x + w, y + h, fill=INK + (255,), radius=radius + 1)
    g = c.layer()
    g.paste_gradient(x + 1, y + 1, x + w - 1, y + h - 1, top, bottom)
    mask = Image.new("L", c.img.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(c.box(x + 1, y + 1, x + w - 1, y + h - 1), radius=radius * raster.SS,
                                           fill=255)
    c.blend(g, mask)
    c.rect(x + 1, y + 1, x + w - 1, y + h - 1, outline=edge + (200,), width=0.75, radius=radius)
    # Upper sheen.
    s = c.layer()
    s.rect(x + 3, y + 2, x + w - 3, y + h // 2, fill=(255, 255, 255, 36), radius=max(1, radius - 2))
    c.blend(s)


def text(base, pos, s, face, size, fill=WHITE, outline=INK, width=1, anchor="la", shadow=0):
    """Outlined text drawn at 1x (hinted, crisp) onto an opaque RGB picture."""
    layer = raster.outlined_text_layer(base.size, pos, s, raster.font(face, size), fill, outline, width, anchor,
                                       shadow)
    return raster.over(base, layer)


def gradient_text(base, pos, s, face, size, top=GOLD, bottom=raster.ORANGE, outline=INK, width=1, anchor="la",
                  shadow=1):
    layer = raster.gradient_text_layer(base.size, pos, s, raster.font(face, size), top, bottom, outline, width,
                                       anchor, shadow)
    return raster.over(base, layer)


def title(base, pos, size=30, anchor="la", s="Quellorbit"):
    """The game's name in its lettering: gold to orange with a dark outline and drop shadow."""
    return gradient_text(base, pos, s, BOLD, size, (255, 236, 130), (255, 128, 40), INK, 2, anchor, 2)


def corner_buttons(base):
    """The Play and Menu corner buttons over their hot-spots (Play 148,10 70x23; Menu 145,38 87x25)."""
    c = Canvas(*base.size)
    button(c, 148, 10, 70, 23, top=(255, 190, 70), bottom=(214, 104, 24), edge=(255, 236, 170))
    button(c, 145, 38, 87, 25)
    base = composite(base, c)
    base = text(base, (183, 22), "Play", BOLD, 14, WHITE, INK, 1, "mm")
    base = text(base, (188, 51), "Menu", BOLD, 14, WHITE, INK, 1, "mm")
    return base


def title_bar(label, subtitle=None, w=240, h=38):
    """A screen title bar: a dark band with a gold edge and the title centred, with a line under
    it saying what the screen is for."""
    base = Image.new("RGB", (w, h), NIGHT)
    c = Canvas(w, h)
    c.rect(0, 0, w, h, fill=INK + (255,))
    g = c.layer()
    g.paste_gradient(0, 2, w, h - 2, (60, 80, 170), (26, 34, 88))
    c.blend(g)
    c.line([(0, 2), (w, 2)], fill=GOLD + (255,), width=1)
    c.line([(0, h - 3), (w, h - 3)], fill=GOLD + (255,), width=1)
    base = composite(base, c)
    if subtitle is None:
        return gradient_text(base, (w // 2, h // 2), label, BOLD, 22, (255, 244, 190), (255, 170, 60), INK, 1, "mm",
                             1)
    base = gradient_text(base, (w // 2, 14), label, BOLD, 18, (255, 244, 190), (255, 170, 60), INK, 1, "mm", 1)
    return text(base, (w // 2, 29), subtitle, SANS, 9, (200, 220, 255), INK, 1, "mm")
