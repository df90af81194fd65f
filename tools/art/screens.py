# The screens' pictures: main menu (126), title screen (202), logo (218), hall of fame (281),
# options/help background (282), title bars (221, 284), the rules (131), the option controls
# (197, 199, 200), the back arrow (326), a badge (127) and the desktop icon.

from PIL import Image, ImageDraw

from . import balls, raster, widgets
from .raster import GOLD, INK, KEY, WHITE, Canvas

MENU_ROWS = [(98, "Play"), (124, "Hall of Fame"), (150, "Tournaments"), (176, "Options"), (228, "Help"),
             (254, "Exit")]


def _ball(c, x, y, colour, number):
    """A ball on a canvas at (x, y), as the board shows it."""
    balls.draw_ball(c, x, y, colour, number)


def _ball_column(c, x, y, seq):
    for i, (colour, number) in enumerate(seq):
        _ball(c, x, y + 25 * i, colour, number)


def main_menu():
    img = widgets.night_background(240, 320, seed=126)
    c = Canvas(240, 320)
    # A tube of balls on the right, echoing the board.
    c.rect(186, 86, 224, 292, fill=INK + (255,), radius=10)
    c.rect(187, 87, 223, 291, fill=(26, 40, 84, 255), radius=9)
    _ball_column(c, 193, 112, [(4, 0), (2, 2), (3, 1), (1, 3), (0, 1), (4, 2), (2, 0)])
    hi = c.layer()
    hi.rect(190, 92, 194, 284, fill=(200, 240, 255, 110), radius=2)
    c.blend(hi)
    for y, label in MENU_ROWS:
        widgets.button(c, 21, y, 150, 26)
    # The empty row between Options and Help: a quiet divider.
    c.line([(40, 215), (152, 215)], fill=(90, 120, 210, 255), width=1)
    c.circle(96, 215, 2.5, fill=GOLD + (255,))
    img = widgets.composite(img, c)
    img = widgets.title(img, (120, 24), size=34, anchor="mm")
    img = widgets.text(img, (120, 56), "a puzzle of colours and numbers", widgets.SANS, 10, (190, 210, 255), INK, 1,
                       "mm")
    for y, label in MENU_ROWS:
        img = widgets.text(img, (96, y + 13), label, widgets.BOLD, 14, WHITE, INK, 1, "mm")
    return img


def title_screen():
    """202: the title with the credits. The start screen shows creatures at (3, 144) 90 x 120 and
    (142, 39) 100 x 99 over it, so those places stay calm."""
    img = widgets.night_background(240, 320, seed=202)
    c = Canvas(240, 320)
    # Ground glow under the two creatures.
    glow = c.layer()
    glow.ellipse(6, 246, 92, 272, fill=(90, 120, 220, 70))
    glow.ellipse(148, 124, 236, 146, fill=(90, 120, 220, 70))
    c.blend(glow)
    # Tubes with balls, in the free space at the lower right.
    for i, seq in enumerate([[(0, 0), (3, 2)], [(4, 1), (1, 0), (2, 3)], [(2, 1), (4, 3)]]):
        x = 112 + 34 * i
        c.rect(x - 4, 160, x + 29, 262, fill=INK + (255,), radius=10)
        c.rect(x - 3, 161, x + 28, 261, fill=(26, 40, 84, 255), radius=9)
        _ball_column(c, x + 0.5, 261 - 25 * len(seq) - 2, seq)
        hi = c.layer()
        hi.rect(x - 1, 166, x + 3, 254, fill=(200, 240, 255, 100), radius=2)
        c.blend(hi)
    c.rect(100, 262, 222, 268, fill=(120, 92, 70, 255), radius=2)
    img = widgets.composite(img, c)
    img = widgets.title(img, (120, 20), size=34, anchor="mm")
    img = widgets.text(img, (8, 62), "Drop, match", widgets.BOLD, 13, WHITE, INK, 1, "la")
    img = widgets.text(img, (8, 80), "and burst!", widgets.BOLD, 13, GOLD, INK, 1, "la")
    img = widgets.text(img, (120, 284), "Quellorbit", widgets.BOLD, 12, GOLD, INK, 1, "mm")
    img = widgets.text(img, (120, 298), "made by the Quellorbit team", widgets.SANS, 10, WHITE, INK, 1, "mm")
    img = widgets.text(img, (120, 311), "font: DejaVu by Bitstream and the DejaVu makers", widgets.SANS, 8,
                       (190, 210, 255), INK, 1, "mm")
    return img


def logo():
    """218: 76 x 90 emblem shown fading in on black: a ball with a ring in orbit around it."""
    img = Image.new("RGB", (76, 90), (0, 0, 0))
    c = Canvas(76, 90)
    ring = (255, 190, 70, 255)
    c.ellipse(3, 24, 73, 46, outline=ring, width=2.4)
    big = Canvas(76, 90, unit=1.6)
    balls.draw_ball(big, 38 / 1.6 - 12.5, 34 / 1.6 - 12.5, 2, 0)
    c.blend(big)
    # The ring passes in front of the ball's lower half.
    front = c.layer()
    front.ellipse(3, 24, 73, 46, outline=ring, width=2.4)
    c.blend(front, c.rect_mask(0, 36, 76, 90))
    c.circle(66, 29.5, 3.6, fill=INK + (255,))
    c.circle(66, 29.5, 2.8, fill=(255, 236, 150, 255))
    img = widgets.composite(img, c)
    img = widgets.gradient_text(img, (38, 70), "Quellorbit", widgets.BOLD, 12, (255, 236, 130), (255, 128, 40), INK,
                                1, "mm", 1)
    img = widgets.text(img, (38, 83), "team", widgets.SANS, 9, (190, 210, 255), INK, 1, "mm")
    return img


def _calm_body(c, y0, y1):
    """A quiet panel for tables and forms: no stars, soft gradient."""
    c.paste_gradient(0, y0, 240, y1, (22, 30, 74), (14, 20, 52))


def hall_of_fame():
    """281: title Hall of Fame, corner buttons; rows of text go over y 97..310."""
    img = widgets.night_background(240, 320, seed=281)
    c = Canvas(240, 320)
    _calm_body(c, 94, 314)
    c.line([(0, 94), (240, 94)], fill=GOLD + (255,), width=1)
    c.line([(0, 314), (240, 314)], fill=GOLD + (255,), width=1)
    img = widgets.composite(img, c)
    img = widgets.title(img, (8, 6), size=20, anchor="la")
    img = widgets.gradient_text(img, (176, 80), "Hall of Fame", widgets.BOLD, 17, (255, 255, 255), (190, 210, 255),
                                INK, 1, "mm", 1)
    return widgets.corner_buttons(img)


def options_background():
    """282: the background of options and help (title bars come on top at (0, 70))."""
    img = widgets.night_background(240, 320, seed=282)
    c = Canvas(240, 320)
    _calm_body(c, 108, 320)
    img = widgets.composite(img, c)
    img = widgets.title(img, (8, 6), size=20, anchor="la")
    # Shared by both screens, so it carries the game's tagline; each screen's own title bar says
    # what the screen does.
    img = widgets.text(img, (10, 40), "Drop, match and burst", widgets.SANS, 9, (190, 210, 255), INK, 1, "la")
    return widgets.corner_buttons(img)


# The rules as the game plays them, then the controls: (label or None, text, colour). A label
# starts its line in gold and the text follows it.
RULE_COLOUR = (190, 230, 255)
RULES = [
    (None, "Tap a tube to move the falling ball; left alone, it drops into the middle tube in 8 s.", WHITE),
    (None, "3 or more in a line of one colour or one number burst, across, down or diagonally.", WHITE),
    (None, "Level won: no ball above the goal line (a full side tube counts as clear).", GOLD),
    (None, "Game over: the middle tube or the top row fills, or your balls run out (+3 per level won).", WHITE),
    (None, "Points: 10 to 50 a ball by its tube; level bonus 50 x level; empty board: half your score.",
     RULE_COLOUR),
]
CONTROLS = [
    ("Mouse", "tap a tube; buttons: sound, pause, exit"),
    ("Keys", "Left/Right or 1-5 move, P pause, M sound, Esc menu, F1 controls"),
    ("Pad", "D-pad move, A select, B back, Start pause, Back sound"),
]


def _wrap(text, fnt, width):
    words = text.split()
    lines, line = [], ""
    for w in words:
        t = (line + " " + w).strip()
        if fnt.getlength(t) <= width:
            line = t
        else:
            lines.append(line)
            line = w
    if line:
        lines.append(line)
    return lines


def rules():
    """131: the rules and the controls on a plain background removed by the colour key (pixel
    (0, 0)). Text edges are blended only into their dark outline, never into the key."""
    key = (8, 12, 44)
    w, h = 240, 210
    fnt = raster.font(widgets.COND_BOLD, 9)
    layer = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    line_h, width = 11, 228

    def put(x, y, text, colour):
        d.text((x, y), text, font=fnt, fill=colour + (255,), stroke_width=1, stroke_fill=INK + (255,))

    y = 17
    for _, para, colour in RULES:
        for line in _wrap(para, fnt, width):
            put(4, y, line, colour)
            y += line_h
        y += 3
    # The controls: the label in gold, its text after it, wrapped lines indented under the text.
    y += 1
    d.line([(6, y), (w - 8, y)], fill=(90, 120, 210, 255), width=1)
    y += 3
    indent = 4 + int(max(fnt.getlength(label + ": ") for label, _ in CONTROLS)) + 1
    for label, text in CONTROLS:
        put(4, y, label + ":", GOLD)
        for line in _wrap(text, fnt, width - indent + 4):
            put(indent, y, line, WHITE)
            y += line_h
    assert y <= h - 1, "rules text too long: %d" % y
    return raster.harden(layer, key, INK, threshold=100), key


def slider_track():
    """197: 48 x 4 groove; its corner pixels are a dark key colour in case a screen keys it."""
    key = (10, 14, 40)
    img = Image.new("RGB", (48, 4), key)
    px = img.load()
    for x in range(48):
        for y in range(4):
            if (x in (0, 47)) and y in (0, 3):
                continue
            px[x, y] = [(6, 8, 24), (60, 80, 150), (90, 120, 200), (200, 220, 255)][y]
    return img, key


def slider_knob():
    """199: 7 x 10 knob, drawn opaque by the slider."""
    img = Image.new("RGB", (7, 10), INK)
    px = img.load()
    for y in range(1, 9):
        for x in range(1, 6):
            px[x, y] = raster.lerp((255, 236, 150), (230, 130, 40), (y - 1) / 7.0)
    for y in (3, 5, 7):
        px[3, y] = (140, 70, 20)
    return img


def check_box():
    """200: 22 x 11, two frames of 11 x 11: off, on."""
    key = (10, 14, 40)
    c = Canvas(22, 11)
    for f in range(2):
        x = 11 * f
        c.rect(x + 0.5, 0.5, x + 10.5, 10.5, fill=INK + (255,), radius=2)
        c.rect(x + 1.5, 1.5, x + 9.5, 9.5, fill=(240, 244, 255, 255) if f else (200, 208, 232, 255), radius=1.5)
        if f:
            c.line([(x + 3, 5.5), (x + 5, 7.8), (x + 8.5, 2.8)], fill=(20, 150, 60, 255), width=1.8)
    return raster.harden(c.down(), key, INK), key


def back_arrow():
    """326: 15 x 15 arrow pointing left."""
    c = Canvas(15, 15)
    c.circle(7.5, 7.5, 7.2, fill=INK + (255,))
    c.circle(7.5, 7.5, 6.2, fill=(255, 170, 50, 255))
    c.polygon([(3, 7.5), (7.5, 3.2), (7.5, 5.8), (11.8, 5.8), (11.8, 9.2), (7.5, 9.2), (7.5, 11.8)],
              fill=WHITE + (255,), outline=INK + (255,), width=0.6)
    return raster.harden(c.down(), KEY, INK)


def badge():
    """127: a 70 x 30 badge with the game's name (not used by the game)."""
    c = Canvas(70, 30)
    widgets.button(c, 0, 0, 70, 30, top=(70, 96, 196), bottom=(26, 34, 88), radius=8)
    layer = c.down()
    layer = Image.alpha_composite(layer, raster.gradient_text_layer((70, 30), (35, 15), "Quellorbit",
                                                                    raster.font(widgets.BOLD, 11),
                                                                    (255, 236, 130), (255, 128, 40), INK, 1,
                                                                    "mm", 1))
    return raster.harden(layer, KEY, INK)


def icon(size):
    """The desktop icon: three balls on a rounded night-blue tile, drawn at each size."""
    c = Canvas(size, size, unit=size / 48.0)
    c.rect(0, 0, 48, 48, fill=INK + (255,), radius=9)
    g = c.layer()
    g.paste_gradient(1, 1, 47, 47, (44, 60, 140), (16, 22, 60))
    c.blend(g, c.rect_mask(1, 1, 47, 47, radius=8))
    balls.draw_ball(c, 3, 20, 1, 0)
    balls.draw_ball(c, 20, 20, 4, 1)
    balls.draw_ball(c, 11.5, 3, 2, 2)
    return c.down()
