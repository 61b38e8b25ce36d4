#!/usr/bin/env python3
"""Generates the skin's images (drawn here, nothing copied): the drop shadow."""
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


def shadow(x, y, w=120, h=120, margins=(30, 20, 30, 40)):
    left, top, right, bottom = margins
    dx = max(left - x, x - (w - 1 - right), 0)
    dy = max(top - y, y - (h - 1 - bottom), 0)
    reach = max(left, top, right, bottom)
    d = (dx * dx + dy * dy) ** 0.5
    alpha = int(70 * max(0.0, 1 - d / reach) ** 2) if d > 0 else 70
    return (0, 0, 0, alpha)


def input_frame(x, y, w=300, h=30):
    # The frame around the feedback dialog's phone-model box.
    edge = x in (0, w - 1) or y in (0, h - 1)
    return (45, 140, 240, 255) if edge else (255, 255, 255, 255)


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write_png(folder + "/shadow.png", 120, 120, shadow)
    write_png(folder + "/input_frame.png", 300, 30, input_frame)
