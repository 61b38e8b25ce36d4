#!/usr/bin/env python3
"""Generates the media tabs' images (drawn here, nothing copied): check boxes, the empty music
panel's note and the transfer dialog's done mark."""
import sys

from make_images import write_png

BLUE = (45, 140, 240, 255)
GREY = (187, 187, 187, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def check_off(x, y, size=16):
    edge = x in (0, size - 1) or y in (0, size - 1)
    return GREY if edge else WHITE


def on_tick(x, y):
    # Two strokes of a tick: down from (3, 8) to (6, 11), then up to (12, 4).
    if 3 <= x <= 6 and abs(y - (x + 5)) <= 1:
        return True
    return 6 <= x <= 12 and abs(y - (17 - x)) <= 1


def check_on(x, y):
    return WHITE if on_tick(x, y) else BLUE


def note(x, y):
    # A quaver: two heads, two stems and the beam between them, grey on clear.
    def head(cx, cy):
        return ((x - cx) / 8.0) ** 2 + ((y - cy) / 6.0) ** 2 <= 1
    stems = (x in range(22, 26) and 10 <= y <= 46) or (x in range(50, 54) and 6 <= y <= 42)
    beam = 22 <= x <= 53 and (10 - (x - 22) * 4 / 31) <= y <= (17 - (x - 22) * 4 / 31)
    return GREY if head(16, 47) or head(44, 43) or stems or beam else CLEAR


def done(x, y):
    inside = (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 56
    if not inside:
        return CLEAR
    return WHITE if on_tick(x, y) else BLUE


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write_png(folder + "/media_check_off.png", 16, 16, check_off)
    write_png(folder + "/media_check_on.png", 16, 16, check_on)
    write_png(folder + "/media_no_audio.png", 64, 64, note)
    write_png(folder + "/media_done.png", 16, 16, done)
