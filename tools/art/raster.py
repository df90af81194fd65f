# Raster helpers of the asset generator: supersampled drawing, hard-edged sprites over a colour
# key, gradients, outlined text, and deterministic GIF / BMP / PNG writing.
#
# Everything here is plain Pillow; no randomness except through explicitly seeded generators,
# so that the generator writes the same bytes on every run.

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"

# The colour key of sprites: a colour no drawn pixel ends up on (checked in RGB565 on saving).
KEY = (255, 0, 255)

# One palette for the whole game.
INK = (12, 12, 30)  # outlines and text shadows
NIGHT = (16, 22, 52)  # deepest background
NAVY = (28, 40, 92)
DUSK = (48, 62, 132)
GLASS = (150, 215, 255)
GOLD = (255, 212, 72)
ORANGE = (255, 138, 52)
CREAM = (255, 246, 220)
WHITE = (246, 246, 255)
MINT = (120, 230, 170)

SS = 4  # supersampling factor


def font(name, size):
    """A DejaVu face at a pixel size."""
    return ImageFont.truetype(FONT_DIR + name, size)


def rgb565(c):
    return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def vgradient(w, h, top, bottom):
    """An RGB image fading from top to bottom colour."""
    col = Image.new("RGB", (1, 256))
    for y in range(256):
        col.putpixel((0, y), lerp(top, bottom, y / 255.0))
    return col.resize((w, h), Image.BILINEAR)


def hgradient(w, h, left, right):
    row = Image.new("RGB", (256, 1))
    for x in range(256):
        row.putpixel((x, 0), lerp(left, right, x / 255.0))
    return row.resize((w, h), Image.BILINEAR)


class Canvas:
    """An RGBA drawing surface at SS times the target size; `down()` gives the 1x image.

    Coordinates, widths and radii are in units of `unit` target pixels (1 by default), so one
    drawing can be made at several sizes (the icon)."""

    def __init__(self, w, h, fill=(0, 0, 0, 0), unit=1.0):
        self.w, self.h = w, h
        self.unit = unit
        self.k = SS * unit
        self.img = Image.new("RGBA", (w * SS, h * SS), fill)
        self.d = ImageDraw.Draw(self.img)

    def box(self, x0, y0, x1, y1):
        k = self.k
        return [x0 * k, y0 * k, x1 * k - 1, y1 * k - 1]

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=0):
        self.d.ellipse(self.box(x0, y0, x1, y1), fill=fill, outline=outline, width=int(width * self.k))

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=0, radius=0):
        if radius:
            self.d.rounded_rectangle(self.box(x0, y0, x1, y1), radius=int(radius * self.k), fill=fill,
                                     outline=outline, width=int(width * self.k))
        else:
            self.d.rectangle(self.box(x0, y0, x1, y1), fill=fill, outline=outline, width=int(width * self.k))

    def polygon(self, pts, fill=None, outline=None, width=0):
        p = [(x * self.k, y * self.k) for x, y in pts]
        self.d.polygon(p, fill=fill, outline=outline, width=int(width * self.k) if width else 1)

    def line(self, pts, fill, width=1):
        p = [(x * self.k, y * self.k) for x, y in pts]
        self.d.line(p, fill=fill, width=max(1, int(width * self.k)), joint="curve")

    def circle(self, cx, cy, r, fill=None, outline=None, width=0):
        self.ellipse(cx - r, cy - r, cx + r, cy + r, fill=fill, outline=outline, width=width)

    def paste_gradient(self, x0, y0, x1, y1, top, bottom):
        """Fills a rectangle with a vertical gradient."""
        k = self.k
        g = vgradient(max(1, int((x1 - x0) * k)), max(1, int((y1 - y0) * k)), top, bottom).convert("RGBA")
        self.img.paste(g, (int(x0 * k), int(y0 * k)))

    def text(self, x, y, s, face, size, fill, anchor="la", stroke=0, stroke_fill=None):
        """Text in a DejaVu face; size and stroke are in units."""
        self.d.text((x * self.k, y * self.k), s, font=font(face, int(round(size * self.k))), fill=fill,
                    anchor=anchor, stroke_width=int(round(stroke * self.k)), stroke_fill=stroke_fill)

    def layer(self):
        """A transparent canvas of the same size, to be composited back with `blend`."""
        return Canvas(self.w, self.h, unit=self.unit)

    def blend(self, layer, mask=None):
        """Composites a layer over this canvas (translucent shapes, glows), optionally clipped."""
        top = layer.img
        if mask is not None:
            a = Image.composite(top.getchannel("A"), Image.new("L", top.size, 0), mask)
            top = top.copy()
            top.putalpha(a)
        self.img = Image.alpha_composite(self.img, top)
        self.d = ImageDraw.Draw(self.img)

    def ellipse_mask(self, x0, y0, x1, y1):
        m = Image.new("L", self.img.size, 0)
        ImageDraw.Draw(m).ellipse(self.box(x0, y0, x1, y1), fill=255)
        return m

    def rect_mask(self, x0, y0, x1, y1, radius=0):
        m = Image.new("L", self.img.size, 0)
        ImageDraw.Draw(m).rounded_rectangle(self.box(x0, y0, x1, y1), radius=int(radius * self.k), fill=255)
        return m

    def down(self):
        return self.img.resize((self.w, self.h), Image.BOX)


def harden(rgba, key=KEY, rim=INK, threshold=128):
    """Turns an antialiased RGBA sprite into RGB over a colour key with a hard silhouette.

    Edge pixels are blended towards the rim colour, never towards the key, so no fringe of the
    key colour shows once the key is removed."""
    w, h = rgba.size
    out = Image.new("RGB", (w, h), key)
    src = rgba.load()
    dst = out.load()
    for y in range(h):
        for x in range(w):
            r, g, b, a = src[x, y]
            if a >= threshold:
                t = a / 255.0
                dst[x, y] = (int(r * t + rim[0] * (1 - t) + 0.5), int(g * t + rim[1] * (1 - t) + 0.5),
                             int(b * t + rim[2] * (1 - t) + 0.5))
    return out


def over(base_rgb, rgba, pos=(0, 0)):
    """Composites an RGBA layer onto an RGB image (antialiased; for opaque pictures)."""
    base = base_rgb.convert("RGBA")
    layer = Image.new("RGBA", base.size, (0, 0, 0, 0))
    layer.paste(rgba, pos)
    return Image.alpha_composite(base, layer).convert("RGB")


def outlined_text_layer(size, pos, s, fnt, fill, outline=INK, width=1, anchor="la", shadow=0):
    """An RGBA layer (1x) with text drawn with an outline (and optional drop shadow)."""
    layer = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    if shadow:
        d.text((pos[0] + shadow, pos[1] + shadow), s, font=fnt, fill=outline + (255,), anchor=anchor,
               stroke_width=width, stroke_fill=outline + (255,))
    d.text(pos, s, font=fnt, fill=fill + (255,) if len(fill) == 3 else fill, anchor=anchor, stroke_width=width,
           stroke_fill=outline + (255,))
    return layer


def gradient_text_layer(size, pos, s, fnt, top, bottom, outline=INK, width=1, anchor="la", shadow=1):
    """Outlined text whose fill is a vertical gradient between top and bottom colours."""
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).text(pos, s, font=fnt, fill=255, anchor=anchor)
    bb = mask.getbbox() or (0, 0, 1, 1)
    layer = outlined_text_layer(size, pos, s, fnt, outline, outline, width, anchor, shadow)
    grad = Image.new("RGBA", size, (0, 0, 0, 0))
    g = vgradient(bb[2] - bb[0], max(1, bb[3] - bb[1]), top, bottom).convert("RGBA")
    grad.paste(g, (bb[0], bb[1]))
    layer.paste(grad, (0, 0), mask)
    return layer


def dilate(mask, radius=1):
    """8-neighbour dilation of an L mask."""
    for _ in range(radius):
        mask = mask.filter(ImageFilter.MaxFilter(3))
    return mask


# ---------------------------------------------------------------------------------------------
# Writing


def to_palette(img, key=None, avoid=()):
    """Quantises an RGB image to at most 256 colours. Pixels equal to the key keep the key exactly
    and no other palette entry shares the key's RGB565 value, nor that of a colour in `avoid`."""
    img = img.convert("RGB")
    colours = img.getcolors(1 << 24)
    limit = 255 if key is not None else 256
    others = [c for _, c in colours if c != key]
    if len(others) <= limit:
        palette = sorted(others)
        index = {c: i for i, c in enumerate(palette)}
        if key is not None:
            index[key] = len(palette)
            palette.append(key)
        p = Image.new("P", img.size)
        src = img.load()
        data = [index[src[x, y]] for y in range(img.size[1]) for x in range(img.size[0])]
        p.putdata(data)
    else:
        if key is not None:
            # Quantise without the key pixels pulling the palette towards it: they take the
            # colour of the first ordinary pixel before quantising and get the key back after.
            filler = others[0]
            keymask = Image.new("L", img.size, 0)
            src = img.load()
            km = keymask.load()
            work = img.copy()
            wk = work.load()
            for y in range(img.size[1]):
                for x in range(img.size[0]):
                    if src[x, y] == key:
                        km[x, y] = 255
                        wk[x, y] = filler
            q = work.quantize(colors=limit, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        else:
            q = img.quantize(colors=limit, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        pal = q.getpalette()[: 3 * limit]
        palette = [tuple(pal[i * 3: i * 3 + 3]) for i in range(len(pal) // 3)]
        while len(palette) < limit:
            palette.append((0, 0, 0))
        p = q
        if key is not None:
            palette.append(key)
            p.paste(limit, mask=keymask)
    if key is not None:
        banned = {rgb565(key)} | {rgb565(a) for a in avoid}
        fixed = []
        for c in palette[:-1]:
            while rgb565(c) in banned:
                c = (c[0], c[1] - 8 if c[1] >= 8 else c[1] + 8, c[2])
            fixed.append(c)
        palette = fixed + [key]
    flat = []
    for c in palette:
        flat.extend(c)
    flat.extend([0] * (768 - len(flat)))
    p.putpalette(flat)
    return p


def save_gif(img, path, key=None, avoid=()):
    p = to_palette(img, key, avoid)
    p.info.pop("transparency", None)
    p.save(path, format="GIF", optimize=False, interlace=False)
    check = Image.open(path).convert("RGB")
    assert check.size == img.size, path


def save_bmp(img, path):
    p = to_palette(img, None)
    p.save(path, format="BMP")


def save_png(img, path):
    img.save(path, format="PNG", optimize=False)
