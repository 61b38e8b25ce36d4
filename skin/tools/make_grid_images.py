#!/usr/bin/env python3
"""Generates the images of the picture grids (drawn here, nothing copied): the placeholder a
picture preview shows while its picture is on the way."""
import sys

from make_images import write_png

BACK = (0xF2, 0xF2, 0xF2, 0xFF)
SHAPE = (0xC8, 0xC8, 0xC8, 0xFF)


def preview_loading(x, y, w=240, h=180):
    # A landscape mark: a sun and two hills on a light ground.
    if (x - 160) ** 2 + (y - 60) ** 2 <= 16 ** 2:
        return SHAPE
    hill = min(abs(x - 80) + 60, abs(x - 170) + 80)
    return SHAPE if y >= hill and y < h - 20 and 20 <= x < w - 20 else BACK


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write_png(folder + "/preview_loading.png", 240, 180, preview_loading)
