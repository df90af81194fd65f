# The play screen: background (292), tubes (257), goal line (290), the three buttons (307, 308,
# 309), the caption bar (330) and the tower throwing the ball (244).
#
# Fixed places on the screen (the game draws there): board x 9..133, y 58..307 in 25 x 25 cells;
# launch point (59, 35); next ball at (210, 43); numbers centred at (189, 98) remaining balls,
# (189, 129) level, (189, 160) best score, (191, 295) score; creatures x 136..250, y 150..271;
# buttons sound (190, 308), pause (209, 308), exit (226, 308).

import math

from PIL import Image

from . import raster, widgets
from .raster import GLASS, GOLD, INK, KEY, NIGHT, WHITE, Canvas

BOARD = (9, 58, 134, 308)
COLUMNS = [9, 34, 59, 84, 109]

# Caption and box layout of the right-hand panel: (caption, caption y, box, number centre).
COUNTERS = [
    ("Balls", 79, (150, 88, 229, 109)),
    ("Level", 111, (150, 119, 229, 140)),
    ("Best", 142, (150, 150, 229, 171)),
]
SCORE_BOX = (142, 283, 239, 307)
NEXT_BOX = (206, 39, 238, 71)


def mast(c, y0, y1, dy=0):
    """The tower's mast in the left margin (x 0..8): the same look wherever it is cut, since the
    tower frames repeat it at an offset of dy rows against the background."""
    y0, y1 = int(y0), int(y1)
    c.rect(0, y0, 9, y1, fill=INK + (255,))
    g = c.layer()
    g.img.paste(raster.hgradient(7 * raster.SS, (y1 - y0) * raster.SS, (180, 146, 108), (96, 74, 58)).convert("RGBA"),
                (1 * raster.SS, y0 * raster.SS))
    c.blend(g)
    first = y0 - ((y0 + dy) % 14)
    for y in range(first, y1, 14):
        c.line([(1, max(y0, y)), (8, min(y1, y + 6))], fill=(60, 44, 36, 255), width=0.8)
        c.line([(8, max(y0, y)), (1, min(y1, y + 6))], fill=(60, 44, 36, 255), width=0.8)


def background():
    img = widgets.night_background(240, 320, seed=292)
    c = Canvas(240, 320)
    # Board well: a recessed dark panel with one slot per column.
    x0, y0, x1, y1 = BOARD
    c.rect(x0 - 2, y0 - 6, x1 + 2, y1 + 1, fill=INK + (255,), radius=3)
    for i, cx in enumerate(COLUMNS):
        top = (22, 30, 70) if i % 2 == 0 else (26, 36, 80)
        c.paste_gradient(cx, y0, cx + 25, y1, top, (12, 16, 40))
    # Launch slot above the middle column and a little chute.
    c.rect(57, 30, 86, 58, fill=(30, 40, 96, 255), outline=(90, 120, 210, 255), width=0.75, radius=3)
    c.polygon([(64, 26), (79, 26), (72, 31)], fill=GOLD + (255,), outline=INK + (255,), width=0.75)
    # Plinth under the board.
    c.rect(0, 308, 140, 320, fill=(40, 30, 28, 255))
    c.paste_gradient(0, 309, 140, 320, (120, 92, 70), (60, 44, 36))
    mast(c, TOWER_Y + PIVOT[1] + 6, 308)
    draw_tower(c, ARM_ANGLES[-1], dy=TOWER_Y)
    # Right panel.
    widgets.panel(c, 138, 22, 240, 308, top=(30, 40, 96), bottom=(16, 22, 56), edge=(70, 96, 180), radius=4)
    # Counter boxes.
    for _, _, box in COUNTERS:
        c.rect(*box, fill=INK + (255,), radius=4)
        c.rect(box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1, fill=(12, 16, 42, 255),
               outline=(80, 110, 200, 255), width=0.75, radius=3)
    c.rect(*NEXT_BOX, fill=INK + (255,), radius=5)
    c.rect(NEXT_BOX[0] + 1, NEXT_BOX[1] + 1, NEXT_BOX[2] - 1, NEXT_BOX[3] - 1, fill=(12, 16, 42, 255),
           outline=GOLD + (255,), width=0.75, radius=4)
    c.rect(*SCORE_BOX, fill=INK + (255,), radius=5)
    c.rect(SCORE_BOX[0] + 1, SCORE_BOX[1] + 1, SCORE_BOX[2] - 1, SCORE_BOX[3] - 1, fill=(12, 16, 42, 255),
           outline=GOLD + (255,), width=0.75, radius=4)
    # A soft spotlight for the creatures.
    glow = c.layer()
    glow.ellipse(146, 236, 234, 274, fill=(90, 120, 220, 60))
    glow.ellipse(160, 244, 220, 268, fill=(130, 160, 255, 50))
    c.blend(glow)
    # Button tray.
    c.rect(186, 307, 240, 320, fill=(12, 16, 40, 255))
    img = widgets.composite(img, c)
    img = widgets.title(img, (189, 3), size=15, anchor="ma")
    img = widgets.text(img, (202, 55), "Next", widgets.COND_BOLD, 12, WHITE, INK, 1, "rm")
    for label, y, _ in COUNTERS:
        img = widgets.text(img, (152, y), label, widgets.COND_BOLD, 10, (190, 210, 255), INK, 1, "lm")
    img = widgets.text(img, (144, 277), "Score", widgets.COND_BOLD, 10, GOLD, INK, 1, "lm")
    return img


def tubes():
    """Five glass tubes over the board; drawn at opacity 100 at (8, 55), so no colour key."""
    w, h = 126, 254
    img = Image.new("RGB", (w, h), (12, 16, 40))
    c = Canvas(w, h)
    for i in range(5):
        x = 1 + 25 * i
        c.rect(x, 0, x + 25, h, fill=(60, 90, 150, 255), radius=10)
        c.rect(x + 1, 1, x + 24, h - 1, fill=(26, 40, 84, 255), radius=9)
        hi = c.layer()
        hi.rect(x + 3, 4, x + 7, h - 10, fill=(200, 240, 255, 200), radius=2)
        hi.rect(x + 19, 6, x + 22, h - 12, fill=(120, 170, 230, 140), radius=1.5)
        c.blend(hi)
        c.rect(x, 0, x + 25, 4, fill=GLASS + (255,), radius=1.5)
    return widgets.composite(img, c)


def goal_line():
    img = Image.new("RGB", (140, 2), (255, 120, 40))
    px = img.load()
    for x in range(140):
        on = (x // 5) % 2 == 0
        px[x, 0] = (255, 220, 90) if on else (200, 60, 30)
        px[x, 1] = (230, 110, 30) if on else (120, 30, 20)
    return img


def exit_button():
    """13 x 13; the game takes its colour key from pixel (5, 0), so row 0 stays key."""
    c = Canvas(13, 13)
    c.circle(6.5, 7, 5.9, fill=INK + (255,))
    c.circle(6.5, 7, 5.0, fill=(214, 56, 48, 255))
    hi = c.layer()
    hi.ellipse(3, 3, 9, 6.5, fill=(255, 255, 255, 70))
    c.blend(hi)
    c.line([(4.4, 4.9), (8.6, 9.1)], fill=WHITE + (255,), width=1.4)
    c.line([(8.6, 4.9), (4.4, 9.1)], fill=WHITE + (255,), width=1.4)
    img = raster.harden(c.down(), KEY, INK)
    px = img.load()
    for x in range(13):
        px[x, 0] = KEY
    return img


def _key_button(c, x, pressed=False):
    top, bottom = ((70, 96, 196), (34, 48, 120)) if not pressed else ((26, 34, 90), (50, 70, 150))
    c.rect(x + 0.5, 0.5, x + 14.5, 12.5, fill=INK + (255,), radius=3)
    g = c.layer()
    g.paste_gradient(x + 1, 1, x + 14, 12, top, bottom)
    c.blend(g)
    c.rect(x + 1.5, 1.5, x + 13.5, 11.5, outline=(170, 200, 255, 200 if not pressed else 90), width=0.6, radius=2)


def sound_button():
    """30 x 13: frame 0 sound on (speaker with waves), frame 1 sound off (speaker crossed)."""
    c = Canvas(30, 13)
    for f in range(2):
        x = 15 * f
        _key_button(c, x, pressed=f == 1)
        c.polygon([(x + 2.6, 5), (x + 4.6, 5), (x + 7.4, 2.5), (x + 7.4, 10.5), (x + 4.6, 8), (x + 2.6, 8)],
                  fill=WHITE + (255,))
        if f == 0:
            # Two sound waves: arcs around the speaker's mouth.
            for r in (2.6, 5.0):
                pts = [(x + 7.6 + r * math.cos(math.radians(a)), 6.5 + r * math.sin(math.radians(a)))
                       for a in range(-55, 56, 10)]
                c.line(pts, fill=GOLD + (255,), width=1.15)
        else:
            c.line([(x + 9.5, 4), (x + 13, 9)], fill=(255, 110, 90, 255), width=1.2)
            c.line([(x + 13, 4), (x + 9.5, 9)], fill=(255, 110, 90, 255), width=1.2)
    return _frames_hard(c)


def pause_button():
    """30 x 13: frame 0 the pause button up, frame 1 pressed down (the game is paused)."""
    c = Canvas(30, 13)
    for f in range(2):
        x = 15 * f
        _key_button(c, x, pressed=f == 1)
        dy = 0.5 if f else 0
        col = WHITE if f == 0 else GOLD
        c.rect(x + 4.5, 3.5 + dy, x + 6.7, 9.5 + dy, fill=col + (255,))
        c.rect(x + 8.3, 3.5 + dy, x + 10.5, 9.5 + dy, fill=col + (255,))
    return _frames_hard(c)


def _frames_hard(c):
    img = raster.harden(c.down(), KEY, INK)
    img.putpixel((0, 0), KEY)
    return img


def caption_bar():
    """330: a 221 x 17 caption bar in the style of the play screen's boxes."""
    w, h = 221, 17
    img = Image.new("RGB", (w, h), NIGHT)
    c = Canvas(w, h)
    c.rect(0, 0, w, h, fill=INK + (255,), radius=4)
    g = c.layer()
    g.paste_gradient(1, 1, w - 1, h - 1, (48, 64, 140), (20, 28, 70))
    c.blend(g)
    c.rect(1, 1, w - 1, h - 1, outline=GOLD + (255,), width=0.75, radius=3)
    return widgets.composite(img, c)


# ---------------------------------------------------------------------------------------------
# The tower: 13 frames of 82 x 215, drawn at (0, 5). Its mast stands in the 9-pixel margin left of
# the board; the sling arm pivots on the mast's cap above the board, hangs down at rest, swings up
# and over to the right and lets go of a glowing ball that arrives at the launch point (59, 35)
# on screen, (59, 30) in the frame. The background paints the resting tower at the same place,
# so the tower does not pop in or out around a throw.

FRAME_W, FRAME_H = 82, 215
TOWER_Y = 5
PIVOT = (5.0, 21.0)
ARM = 21.0
# Arm angle (degrees, 0 = pointing right, 90 = straight down) per frame; it rests at 75.
ARM_ANGLES = [75, 82, 88, 60, 15, -30, -62, -50, -10, 30, 55, 68, 75]
RELEASE = 6  # first frame in which the ball flies free
TARGET = (59 + 12.5, 30 + 12.5)
BRASS = (226, 176, 84)


def _orb(c, cx, cy, r=7.5):
    c.circle(cx, cy, r + 1, fill=INK + (255,))
    c.circle(cx, cy, r, fill=(190, 212, 255, 255))
    c.circle(cx - r * 0.2, cy - r * 0.2, r * 0.7, fill=(228, 240, 255, 255))
    c.circle(cx - r * 0.35, cy - r * 0.4, r * 0.28, fill=(255, 255, 255, 255))


def _cup(angle):
    a = math.radians(angle)
    return PIVOT[0] + ARM * math.cos(a), PIVOT[1] + ARM * math.sin(a)


def draw_tower(c, angle, dy=0.0, ball=False):
    """The mast's cap, the pivot and the sling arm at an angle, on a canvas (frame coordinates
    shifted down by dy)."""
    px, py = PIVOT[0], PIVOT[1] + dy
    # Cap: a small turret with a pointed roof.
    c.polygon([(-1, py - 6), (5, py - 15), (11, py - 6)], fill=INK + (255,))
    c.polygon([(0.6, py - 6.6), (5, py - 13.2), (9.4, py - 6.6)], fill=(200, 70, 50, 255))
    c.rect(-1, py - 6, 11, py + 7, fill=INK + (255,), radius=1.5)
    c.paste_gradient(0, int(py - 5), 10, int(py + 6), (190, 160, 120), (110, 86, 66))
    c.circle(10.5, py - 15.5, 1.6, fill=BRASS + (255,))
    ex, ey = _cup(angle)
    ey += dy
    c.line([(px, py), (ex, ey)], fill=INK + (255,), width=3.6)
    c.line([(px, py), (ex, ey)], fill=BRASS + (255,), width=1.8)
    c.circle(ex, ey, 3.8, fill=INK + (255,))
    c.circle(ex, ey, 2.8, fill=(130, 86, 44, 255))
    c.circle(px, py, 2.6, fill=INK + (255,))
    c.circle(px, py, 1.6, fill=BRASS + (255,))
    if ball:
        a = math.radians(angle)
        _orb(c, ex + 3.5 * math.cos(a), ey + 3.5 * math.sin(a), 5.5)


def _flight(t):
    """Ball centre and radius on its arc, t from 0 (release) to 1 (launch point)."""
    sx, sy = _cup(ARM_ANGLES[RELEASE - 1])
    x = sx + (TARGET[0] - sx) * t
    y = sy + (TARGET[1] - sy) * t - 16 * math.sin(math.pi * t)
    return x, y, 5.5 + 7.0 * t


def tower_frame(f):
    c = Canvas(FRAME_W, FRAME_H)
    # The mast, as the background paints it.
    mast(c, PIVOT[1] + 6, FRAME_H, TOWER_Y)
    draw_tower(c, ARM_ANGLES[f], ball=f < RELEASE)
    if f >= RELEASE:
        t = (f - RELEASE + 1) / (12 - RELEASE + 1)
        # Speed marks behind the ball.
        for k in (3, 2, 1):
            tx, ty, tr = _flight(max(0.0, t - 0.06 * k))
            c.circle(tx, ty, tr * (0.55 - 0.1 * k), fill=raster.lerp((190, 212, 255), (70, 90, 170), k / 3.0)
                     + (255,))
        x, y, r = _flight(t)
        _orb(c, x, y, r)
    return raster.harden(c.down(), KEY, INK)


def tower():
    img = Image.new("RGB", (FRAME_W * 13, FRAME_H), KEY)
    for f in range(13):
        img.paste(tower_frame(f), (FRAME_W * f, 0))
    return img
