#!/usr/bin/python3
# Quellorbit asset generator: draws every picture and font, synthesises every sound, and writes
# them with resources/manifest.txt into resources/, plus docs/contact-sheet.png.
#
# Run with Debian's Python, which has Pillow (python3-pil):
#     /usr/bin/python3 tools/generate_assets.py
# The output is byte-for-byte the same on every run (fixed seeds, no timestamps), and it is
# committed, so building the game needs neither Python nor Pillow.

import os
import sys

sys.dont_write_bytecode = True  # leave no caches in the tree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from PIL import Image  # noqa: E402

from art import balls, contact, creatures, fonts, playfield, preview, raster, screens, sounds, vision  # noqa: E402

ROOT = os.path.dirname(HERE)
OUT = os.path.join(ROOT, "resources")
DESKTOP = os.path.join(OUT, "desktop")


def pictures():
    """(number, file, RGB image, colour key or None, note) for every picture resource."""
    K = raster.KEY
    rules, rules_key = screens.rules()
    track, track_key = screens.slider_track()
    box, box_key = screens.check_box()
    items = [
        (126, "menu.gif", screens.main_menu(), None, "main menu"),
        (127, "badge.gif", screens.badge(), K, "badge (spare)"),
        (131, "rules.gif", rules, rules_key, "rules"),
        (192, "balls.gif", balls.sheet(), K, "balls"),
        (197, "slider-track.gif", track, track_key, "slider track"),
        (199, "slider-knob.gif", screens.slider_knob(), None, "slider knob"),
        (200, "check-box.gif", box, box_key, "check box"),
        (202, "title.gif", screens.title_screen(), None, "title screen"),
        (218, "logo.gif", screens.logo(), None, "logo"),
        (221, "bar-options.gif", screens.widgets.title_bar("Options", "Volume, music and how balls vanish"), None, "Options bar"),
        (230, "balls-pips.gif", balls.sheet("pips", None), K, "spare ball set"),
        (244, "tower.gif", playfield.tower(), K, "tower"),
        (257, "tubes.gif", playfield.tubes(), None, "tubes"),
        (262, "eyelids.gif", creatures.eyelids(), K, "eyelids"),
        (271, "creature-pip.gif", creatures.pip(), K, "creature 1"),
        (272, "creature-boing.gif", creatures.boing(), K, "creature 2"),
        (273, "creature-flit.gif", creatures.flit(), K, "creature 3"),
        (281, "hall-of-fame.gif", screens.hall_of_fame(), None, "hall of fame"),
        (282, "backdrop.bmp", screens.options_background(), None, "options/help (BMP)"),
        (284, "bar-help.gif", screens.widgets.title_bar("Help", "How to play: the rules and the controls"), None, "Help bar"),
        (290, "goal-line.gif", playfield.goal_line(), None, "goal line"),
        (292, "play.gif", playfield.background(), None, "play screen"),
        (307, "button-exit.gif", playfield.exit_button(), K, "exit"),
        (308, "button-sound.gif", playfield.sound_button(), K, "sound"),
        (309, "button-pause.gif", playfield.pause_button(), K, "pause"),
        (322, "creature-bolt.gif", creatures.bolt(), K, "creature 5"),
        (323, "creature-coral.gif", creatures.coral(), K, "creature 4"),
        (326, "back-arrow.gif", screens.back_arrow(), K, "back arrow"),
        (330, "caption-bar.gif", playfield.caption_bar(), None, "caption bar"),
    ]
    return items


def main():
    vision.check()  # before anything is written: a failing palette leaves resources/ as it was
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(DESKTOP, exist_ok=True)
    manifest = ["# Quellorbit resources: <number> <TYPE> <file>, written by tools/generate_assets.py", ""]
    sheet = []

    manifest.append("# pictures")
    for number, name, img, key, note in pictures():
        path = os.path.join(OUT, name)
        if name.endswith(".bmp"):
            raster.save_bmp(img, path)
        else:
            raster.save_gif(img, path, key)
        manifest.append("%d GIF %s" % (number, name))
        sheet.append((number, note, Image.open(path).convert("RGB"), key, None))

    manifest.append("")
    manifest.append("# fonts (glyph strips)")
    font_info = {}
    for style in fonts.STYLES:
        img, info = fonts.build(style)
        name = "font%d.gif" % style.number
        path = os.path.join(OUT, name)
        # Texts are also drawn into surfaces keyed with black (clipped labels) or with the colour
        # word 0x0202FF (bitmap texts): glyph pixels must not take those values either.
        raster.save_gif(img, path, raster.KEY, avoid=((0, 0, 0), (255, 2, 2)))
        manifest.append("%d GIF %s" % (style.number, name))
        strip = Image.open(path).convert("RGB")
        font_info[style.number] = (strip, info)
        sheet.append((style.number, "font", strip, raster.KEY, info))

    manifest.append("")
    manifest.append("# sounds")
    report = sounds.build_all(OUT)
    for number, name, rate, bits, seconds, peak in report:
        manifest.append("%d WAVE %s" % (number, name))

    manifest.append("")
    manifest.append("# icon")
    icon48 = screens.icon(48)
    raster.save_png(icon48, os.path.join(OUT, "icon.png"))
    manifest.append("104 ICON icon.png")
    for size in (48, 64, 128):
        raster.save_png(screens.icon(size), os.path.join(DESKTOP, "icon-%d.png" % size))
    with open(os.path.join(DESKTOP, "quellorbit.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Quellorbit\n"
                "Comment=Drop, match and burst numbered balls\nExec=quellorbit %u\nIcon=quellorbit\n"
                "Terminal=false\nCategories=Game;LogicGame;\nKeywords=puzzle;match;balls;colours;numbers;\n"
                # A club's join link (quellorbit://join?server=...) opens the game with its server.
                "MimeType=x-scheme-handler/quellorbit;\n")

    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")

    os.makedirs(os.path.join(ROOT, "docs"), exist_ok=True)
    previews = preview.all_previews(OUT, font_info)
    contact.sheet(sheet, icon48, previews).save(os.path.join(ROOT, "docs", "contact-sheet.png"), optimize=False)
    vision.before_after().save(os.path.join(ROOT, "docs", "colour-vision.png"), optimize=False)

    for number, name, rate, bits, seconds, peak in report:
        print("WAVE %d %-10s %5d Hz %2d-bit %5.3f s peak %5.2f dBFS" % (number, name, rate, bits, seconds, peak))


if __name__ == "__main__":
    main()
