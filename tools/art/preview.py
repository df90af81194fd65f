# Previews: the screens put together from the written resource files the way the game places
# them (positions, layers, colour keys, opacities), to judge the art in context. They go at the
# end of the contact sheet. Texts use the bitmap fonts as the kit draws them.

import os

from PIL import Image

from . import fonts

W, H = 240, 320


class Screen:
    def __init__(self, res_dir, font_info):
        self.dir = res_dir
        self.info = font_info
        self.img = Image.new("RGB", (W, H), (0, 0, 0))
        self.cache = {}

    def pic(self, number):
        if number not in self.cache:
            name = MANIFEST[number]
            self.cache[number] = Image.open(os.path.join(self.dir, name)).convert("RGB")
        return self.cache[number]

    def blit(self, number, x, y, src=None, key_at=(0, 0), opacity=255):
        """Draws a picture (or its source rectangle); key_at None draws it without a colour key,
        otherwise the key is the colour of that pixel of the whole picture."""
        img = self.pic(number)
        key = img.getpixel(key_at) if key_at is not None else None
        if src:
            img = img.crop((src[0], src[1], src[0] + src[2], src[1] + src[3]))
        sp, dp = img.load(), self.img.load()
        for yy in range(img.size[1]):
            for xx in range(img.size[0]):
                tx, ty = x + xx, y + yy
                if not (0 <= tx < W and 0 <= ty < H):
                    continue
                c = sp[xx, yy]
                if key is not None and c == key:
                    continue
                if opacity < 255:
                    d = dp[tx, ty]
                    c = tuple((c[i] * opacity + d[i] * (255 - opacity)) // 255 for i in range(3))
                dp[tx, ty] = c

    def rect(self, x, y, w, h, fill, opacity=255, outline=None):
        """A RectWidget: fill colour as the kit's 0x00BBGGRR word."""
        rgb = (fill & 0xFF, (fill >> 8) & 0xFF, (fill >> 16) & 0xFF)
        dp = self.img.load()
        for yy in range(max(0, y), min(H, y + h)):
            for xx in range(max(0, x), min(W, x + w)):
                d = dp[xx, yy]
                dp[xx, yy] = tuple((rgb[i] * opacity + d[i] * (255 - opacity)) // 255 for i in range(3))
        if outline is not None:
            o = (outline & 0xFF, (outline >> 8) & 0xFF, (outline >> 16) & 0xFF)
            for xx in range(max(0, x), min(W, x + w)):
                for yy in (y, y + h - 1):
                    if 0 <= yy < H:
                        dp[xx, yy] = o
            for yy in range(max(0, y), min(H, y + h)):
                for xx in (x, x + w - 1):
                    if 0 <= xx < W:
                        dp[xx, yy] = o

    def text(self, number, x, y, s, spacing=0, anchor=(0, 0)):
        """Text anchored by (0 left / 1 centre / 2 right, 0 top / 1 middle / 2 bottom)."""
        strip, info = self.info[number]
        w = fonts.measure(info, s, spacing)
        h = strip.size[1]
        left = x - [0, w // 2, w][anchor[0]]
        top = y - [0, h // 2, h][anchor[1]]
        fonts.draw_text(self.img, strip, info, left, top, s, spacing)


MANIFEST = {}


def _load_manifest(res_dir):
    MANIFEST.clear()
    with open(os.path.join(res_dir, "manifest.txt")) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                n, _, name = line.split()
                MANIFEST[int(n)] = name


BOARD = [
    # rows 6..9, columns 0..4: (colour, number)
    [(0, 1), (3, 3), (1, 0), (2, 2), (4, 1)],
    [(2, 0), (4, 2), (0, 3), (1, 1), (3, 0)],
    [(1, 2), (0, 0), (3, 1), (4, 3), (2, 1)],
    [(4, 0), (2, 3), (1, 3), (0, 2), (3, 2)],
]


def play(res_dir, info, message=None, paused=False, tower_frame=None, blink=False, creature=271):
    s = Screen(res_dir, info)
    s.blit(292, 0, 0, key_at=None)
    s.blit(257, 8, 55, key_at=None, opacity=100)
    s.blit(290, 9, 233, key_at=None)
    s.blit(308, 190, 308, src=(0, 0, 15, 13))
    s.blit(309, 209, 308, src=(15 if paused else 0, 0, 15, 13))
    s.blit(307, 226, 308, key_at=(5, 0))
    place = {271: (140, 171, 100, 100), 272: (143, 150, 90, 120), 273: (140, 168, 100, 100),
             323: (136, 167, 100, 100), 322: (142, 151, 110, 100)}[creature]
    s.blit(creature, place[0], place[1], src=(0, 0, place[2], place[3]))
    if blink:
        s.blit(262, 179, 179, src=(0, 0, 22, 15))
    if tower_frame is not None:
        s.blit(244, 0, 5, src=(82 * tower_frame, 0, 82, 215))
    if not paused:
        for r, row in enumerate(BOARD):
            for c, (colour, number) in enumerate(row):
                s.blit(192, 9 + 25 * c, 58 + 25 * (6 + r), src=(100 * colour + 25 * number, 0, 25, 25))
        s.blit(192, 9 + 25 * 1, 58 + 25 * 5, src=(100 * 3 + 25 * 0, 0, 25, 25))
    s.blit(192, 59, 90, src=(100 * 2 + 25 * 3, 0, 25, 25))
    s.blit(192, 210, 43, src=(100 * 4 + 25 * 2, 0, 25, 25))
    s.text(194, 189, 98, "87", anchor=(1, 1))
    s.text(233, 189, 129, "12", anchor=(1, 1))
    s.text(233, 189, 160, "104520", anchor=(1, 1))
    s.text(229, 191, 295, "98760", anchor=(1, 1))
    if not paused and message is None:
        s.text(194, 14 + 25 * 0, 63 + 25 * 9, "10")
        s.text(233, 71, 58, "450", anchor=(2, 1))
    if message:
        s.text(195, 120, 160, message, anchor=(1, 1))
    if paused:
        s.text(195, 20, 120, "Game is Paused!")
    return s.img


def menu(res_dir, info):
    s = Screen(res_dir, info)
    s.blit(126, 0, 0, key_at=None)
    return s.img


def start(res_dir, info):
    s = Screen(res_dir, info)
    s.blit(202, 0, 0, key_at=None)
    s.blit(272, 3, 144, src=(90, 0, 90, 120))
    s.blit(273, 142, 39, src=(100, 0, 100, 99))
    return s.img


def options(res_dir, info):
    s = Screen(res_dir, info)
    s.blit(282, 0, 0, key_at=None)
    s.blit(221, 0, 70, key_at=None)
    s.blit(197, 65, 170)
    s.rect(5, 255, 310, 198, 0xDF006B, 100, 0xDF006B)
    s.rect(5, 190, 310, 78, 0xDF006B, 255, 0xDF006B)
    for text, x, y in (("Volume:", 10, 171), ("Music:", 130, 171), ("Effects:", 10, 190),
                       ("Hiding Balls:", 10, 207), ("Burst Balls:", 10, 230)):
        s.text(194, x, y, text, -1, anchor=(0, 1))
    s.blit(199, 65 + int(0.5 * (48 - 7)), 172 - 5 + (10 - 10) // 2, key_at=None)
    s.blit(200, 180, 167, src=(11, 0, 11, 11))
    s.blit(200, 85, 203, src=(0, 0, 11, 11))
    s.blit(200, 85, 226, src=(11, 0, 11, 11))
    return s.img


def help_screen(res_dir, info):
    s = Screen(res_dir, info)
    s.blit(282, 0, 0, key_at=None)
    s.blit(284, 0, 70, key_at=None)
    s.blit(131, 4, 95)
    return s.img


def hall_of_fame(res_dir, info, back=True):
    s = Screen(res_dir, info)
    s.blit(281, 0, 0, key_at=None)
    if back:
        s.blit(326, 4, 58)
        s.text(328, 22, 59, "Back")
    s.rect(199, 97, 40, 17, 0x011EFA, 100, 0x50BEFA)
    s.text(328, 202, 98, "Clear")
    rows = [("Alexandria", 104520, "12/31/2026"), ("Player", 88210, "1/2/2026"), ("Mo", 7560, "11/9/2026"),
            ("Wilhelmina", 6600, "3/14/2026"), ("Player", 5200, "2/28/2026"), ("Zoe", 980, "7/4/2026"),
            ("Jon", 40, "...")]
    s.rect(5, 97, 235, 17, 0x00D3FF, 100, 0x01AAF9)
    for k, (name, score, date) in enumerate(rows):
        y = 125 + 18 * k
        if name == "Player" and k == 1:
            s.rect(5, 115 + 18 * k, 310, 17, 0x0FA300, 190, 0x0FA300)
        s.text(328, 22, y, str(k + 1), -1, anchor=(2, 1))
        s.text(328, 32, y, name, -1, anchor=(0, 1))
        s.text(328, 120, y, str(score), -1, anchor=(2, 1))
        s.text(328, 175, y, date + " ", -1, anchor=(0, 1))
    s.text(328, 10, 107, "Tournament: Local till ...", -1, anchor=(0, 1))
    s.rect(5, 218, 310, 17, 0x00D3FF, 100, 0x01AAF9)
    s.text(328, 22, 300, "..", -1, anchor=(2, 1))
    s.text(328, 32, 300, "Your  Score  :", -1, anchor=(0, 1))
    s.text(328, 120, 300, "88210", -1, anchor=(2, 1))
    s.text(328, 175, 300, "1/2/2026 ", -1, anchor=(0, 1))
    return s.img


KEY_ROWS = [("\\1234567890-=", 0, None), ("qwertyuiop[]", 30, "Caps"), ("asdfghjkl;'", 40, "Shift"),
            ("zxcvbnm,./", 50, "Space")]


def new_record(res_dir, info):
    s = Screen(res_dir, info)
    s.rect(9, 37, 220, 190, 0x940042, 100, 0xFFFFFF)
    s.text(194, 19, 40, "You  are  1.  Score  =  104520", -1)
    s.text(194, 19, 54, "Time :  12/31/2026", -1)
    s.text(194, 19, 77, "Player :  ", -1)
    X, Y = 22, 110
    for r, (keys, indent, special) in enumerate(KEY_ROWS):
        mid = Y + 14 * r
        top = mid - 6
        if special:
            s.rect(X - 6, top, indent - 1, 13, 0x08C800, 120, 0x08C800)
            s.text(201, X - 3, mid, special, anchor=(0, 1))
        for i, ch in enumerate(keys):
            kx = X - 6 + indent + 14 * i
            s.rect(kx, top, 13, 13, 0x08C800, 120, 0x08C800)
            s.text(201, kx + 7, mid, ch, anchor=(1, 1))
        if r == 0:
            s.rect(X + 176, top, 19, 13, 0x08C800, 120, 0x08C800)
            s.text(201, X + 185, Y, "BS", anchor=(1, 1))
    s.rect(85, 76, 100, 15, 0x08C800, 128, 0x08C800)
    s.text(201, 87, 76 + (15 - 13) // 2, "Wilhelmina")
    s.rect(115, 192, 30, 16, 0x08C800, 180, 0xFFFFFF)
    s.text(194, 130, 199, "OK", anchor=(1, 1))
    return s.img


def all_previews(res_dir, font_info):
    _load_manifest(res_dir)
    return [
        ("start screen", start(res_dir, font_info)),
        ("main menu", menu(res_dir, font_info)),
        ("play", play(res_dir, font_info)),
        ("level message", play(res_dir, font_info, message="Level 12", tower_frame=8, blink=True)),
        ("paused", play(res_dir, font_info, paused=True, creature=272)),
        ("game over", play(res_dir, font_info, message="GAME OVER", creature=322)),
        ("creature 3", play(res_dir, font_info, creature=273)),
        ("creature 4", play(res_dir, font_info, creature=323)),
        ("options", options(res_dir, font_info)),
        ("help", help_screen(res_dir, font_info)),
        ("hall of fame", hall_of_fame(res_dir, font_info)),
        ("new record", new_record(res_dir, font_info)),
    ]
