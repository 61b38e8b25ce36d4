#!/usr/bin/env python3
"""Draws the setup dialog's images and the program's icon (nothing copied)."""
import os
import sys

# One PNG writer and one drop shadow for the whole project: the skin's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "skin", "tools"))
from make_images import shadow, write_png  # noqa: E402


def background(x, y):
    # A blue band behind the caption and the title, white below.
    if y < 130:
        shade = 240 - y // 3
        return (45, 140, shade, 255)
    return (250, 251, 253, 255)


def licence_background(x, y):
    if y < 40:
        return (45, 140, 240, 255)
    return (244, 246, 250, 255)


def icon(x, y, size=128):
    # A rounded phone outline on a blue disc.
    cx = cy = (size - 1) / 2
    if (x - cx) ** 2 + (y - cy) ** 2 > (size / 2 - 2) ** 2:
        return (0, 0, 0, 0)
    inside_phone = 40 <= x <= 87 and 22 <= y <= 105
    screen = 46 <= x <= 81 and 32 <= y <= 90
    if screen:
        return (45, 140, 240, 255)
    if inside_phone:
        return (255, 255, 255, 255)
    return (45, 140, 240, 255)


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_png(folder + "/install_bg.png", 552, 402, background)
    write_png(folder + "/install_bg_pact.png", 552, 402, licence_background)
    write_png(folder + "/shadowbg.png", 120, 120, shadow)
    write_png(folder + "/dunmerra.png", 128, 128, icon)
