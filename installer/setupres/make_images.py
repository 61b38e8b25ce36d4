#!/usr/bin/env python3
"""Draws the setup dialog's images and the program's icon (nothing copied)."""
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    rows = b"".join(
        b"\0" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(width))
        for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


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


def shadow(x, y, w=120, h=120, margins=(30, 20, 30, 40)):
    left, top, right, bottom = margins
    dx = max(left - x, x - (w - 1 - right), 0)
    dy = max(top - y, y - (h - 1 - bottom), 0)
    reach = max(left, top, right, bottom)
    d = (dx * dx + dy * dy) ** 0.5
    alpha = int(70 * max(0.0, 1 - d / reach) ** 2) if d > 0 else 70
    return (0, 0, 0, alpha)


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
