#!/usr/bin/env python3
"""Generates the images of the connection wizard and the home page (drawn here, nothing
copied): phone pictures, storage rows, manager buttons and icons, the wizard's tab strip and
the connecting animations."""
import math
import sys

from make_images import write_png

CLEAR = (0, 0, 0, 0)
BLUE = (0x2D, 0x8C, 0xF0, 0xFF)
GREY = (0xA9, 0xA9, 0xA9, 0xFF)


def phone_body(w, h, body, screen, screen_box):
    sx, sy, sw, sh = screen_box

    def pixel(x, y):
        r = 18
        cx = min(max(x, r), w - 1 - r)
        cy = min(max(y, r), h - 1 - r)
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return CLEAR
        if sx <= x < sx + sw and sy <= y < sy + sh:
            return screen
        if abs(x - w // 2) < 14 and h - 28 <= y <= h - 22:
            return (0x66, 0x66, 0x66, 0xFF)
        return body
    return pixel


def row(w, h, fill, border):
    def pixel(x, y):
        return border if x in (0, w - 1) or y in (0, h - 1) else fill
    return pixel


def tile(w, h, fill):
    def pixel(x, y):
        return fill if 2 <= x < w - 2 and 2 <= y < h - 2 else CLEAR
    return pixel


def icon(kind, colour):
    def pixel(x, y):
        if kind == "app" and 8 <= x < 40 and 8 <= y < 40 and ((x - 8) // 16 + (y - 8) // 16) % 2 == 0:
            return colour
        if kind == "pic" and 6 <= x < 42 and 10 <= y < 38 and (x in (6, 41) or y in (10, 37) or y - 30 > -abs(x - 20)):
            return colour
        if kind == "mus" and ((x - 16) ** 2 + (y - 34) ** 2 <= 36 or (20 <= x <= 22 and 10 <= y <= 34) or (20 <= x <= 34 and 10 <= y <= 13)):
            return colour
        if kind == "vid" and 6 <= x < 42 and 12 <= y < 36 and (x in (6, 41) or y in (12, 35) or (18 <= x <= 30 and abs(y - 24) <= (x - 18) // 2)):
            return colour
        return CLEAR
    return pixel


def tabs(selected):
    def pixel(x, y):
        half = 0 if x < 150 else 1
        return BLUE if half == selected else (0xE8, 0xEE, 0xF5, 0xFF)
    return pixel


def spinner(frames, size, colour):
    def pixel(x, y):
        frame, fx = divmod(x, size)
        c = size / 2
        for dot in range(8):
            angle = 2 * math.pi * dot / 8
            dx, dy = c + math.cos(angle) * size * 0.35, c + math.sin(angle) * size * 0.35
            if (fx - dx) ** 2 + (y - dy) ** 2 <= 16:
                shade = (dot - frame) % 8
                alpha = 255 - shade * 28
                return colour[:3] + (alpha,)
        return CLEAR
    return pixel, frames * size, size


def main(out):
    images = {
        # The stock phone picture (187 x 350, screen 168 x 290 at 9, 22) and the not-connected one.
        "phone_stock.png": (187, 350, phone_body(187, 350, (0x33, 0x33, 0x33, 0xFF), (0x11, 0x11, 0x11, 0xFF), (9, 22, 168, 290))),
        "phone_none.png": (187, 350, phone_body(187, 350, (0xCC, 0xCC, 0xCC, 0xFF), (0xEE, 0xEE, 0xEE, 0xFF), (9, 22, 168, 290))),
        "connect_static.png": (120, 120, phone_body(120, 120, GREY, (0xF4, 0xF4, 0xF4, 0xFF), (14, 14, 92, 80))),
        "storage_on.png": (300, 40, row(300, 40, (0xFF, 0xFF, 0xFF, 0xFF), (0xD6, 0xE8, 0xFF, 0xFF))),
        "storage_off.png": (300, 40, row(300, 40, (0xF6, 0xF6, 0xF6, 0xFF), (0xE0, 0xE0, 0xE0, 0xFF))),
        "mgr_normal.png": (8, 8, lambda x, y: CLEAR),
        "mgr_hover.png": (160, 100, tile(160, 100, (0xE8, 0xF2, 0xFE, 0xFF))),
        "mgr_pressed.png": (160, 100, tile(160, 100, (0xD0, 0xE4, 0xFC, 0xFF))),
        "wizard_tab_debug.png": (300, 40, tabs(0)),
        "wizard_tab_errors.png": (300, 40, tabs(1)),
        # The chosen Android version's background (stretched to the option).
        "wizard_version_selected.png": (8, 8, lambda x, y: BLUE),
    }
    for kind in ("app", "pic", "mus", "vid"):
        images["icon_%s_on.png" % kind] = (48, 48, icon(kind, BLUE))
        images["icon_%s_off.png" % kind] = (48, 48, icon(kind, GREY))
    for name, colour in (("connecting.png", BLUE), ("driver.png", (0x3A, 0xB0, 0x5E, 0xFF))):
        pixel, w, h = spinner(8, 64, colour)
        images[name] = (w, h, pixel)
    for name, (w, h, pixel) in images.items():
        write_png("%s/%s" % (out, name), w, h, pixel)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "skin/images")
