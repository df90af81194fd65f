# The contact sheet: every picture at 1x with its number, colour keys shown as a checker pattern
# (as the game removes them), and every font as a sample line drawn from its strip.

from PIL import Image, ImageDraw

from . import fonts, raster

WIDTH = 1100
PAD = 8
LABEL_H = 14
BG = (96, 96, 104)


def _keyed(img, key):
    """The picture over a checker board where its key colour is."""
    w, h = img.size
    out = Image.new("RGB", (w, h))
    src, dst = img.load(), out.load()
    for y in range(h):
        for x in range(w):
            c = src[x, y]
            if key is not None and c == key:
                dst[x, y] = (150, 150, 160) if ((x // 4) + (y // 4)) % 2 else (200, 200, 208)
            else:
                dst[x, y] = c
    return out


SAMPLES = {
    194: "Volume: Music: Effects: 1234567890 Äé ÿ",
    195: "Game is Paused! GAME OVER Level 12",
    201: "qwertyuiop QWERTY Caps Shift Space BS 123",
    229: "0123456789 123456",
    233: "0123456789 Level",
    328: "1 Player 123456 12/31/2026 Tournament: Local till ...",
    329: "1 Player 123456 12/31/2026 Tournament: Local till ...",
}


def _font_tile(number, strip, info):
    text = SAMPLES.get(number, "The quick brown fox 0123456789")
    w = min(WIDTH - 2 * PAD, fonts.measure(info, text) + 8)
    h = strip.size[1] + 6
    tile = Image.new("RGB", (WIDTH - 2 * PAD, h + strip.size[1] + 4), (34, 46, 104))
    fonts.draw_text(tile, strip, info, 4, 2, text, -1 if number in (194, 328, 329) else 0)
    tile.paste(_keyed(strip.crop((0, 0, min(strip.size[0], WIDTH - 2 * PAD), strip.size[1])), raster.KEY),
               (0, h + 2))
    return tile.crop((0, 0, max(w, min(WIDTH - 2 * PAD, strip.size[0])), tile.size[1]))


def sheet(entries, icon, previews=()):
    tiles = []
    for number, note, img, key, info in entries:
        if info is not None:
            tile = _font_tile(number, img, info)
        else:
            tile = _keyed(img, key)
            if tile.size[0] > WIDTH - 2 * PAD:
                tile = tile.crop((0, 0, WIDTH - 2 * PAD, tile.size[1]))
        tiles.append(("%d  %s  %dx%d" % (number, note, img.size[0], img.size[1]), tile))
    ic = Image.new("RGB", icon.size, BG)
    ic.paste(icon, (0, 0), icon)
    tiles.append(("104  icon  48x48", ic))
    for label, img in previews:
        tiles.append(("preview: " + label, img))
    fnt = raster.font("DejaVuSans.ttf", 11)
    # Flow layout.
    placed, x, y, row_h = [], PAD, PAD, 0
    for label, tile in tiles:
        w = max(tile.size[0], int(fnt.getlength(label)) + 2)
        h = tile.size[1] + LABEL_H
        if x + w > WIDTH - PAD:
            x, y, row_h = PAD, y + row_h + PAD, 0
        placed.append((x, y, label, tile))
        x += w + PAD
        row_h = max(row_h, h)
    out = Image.new("RGB", (WIDTH, y + row_h + PAD), BG)
    d = ImageDraw.Draw(out)
    for x, y, label, tile in placed:
        d.text((x, y), label, font=fnt, fill=(255, 255, 255))
        out.paste(tile, (x, y + LABEL_H))
    return out
