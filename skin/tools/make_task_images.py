#!/usr/bin/env python3
"""Generates the images of the download-task window, the recommended apps and the app lists:
the default app icon (a rounded tile with a droid-like head), the selection mark of a tile and
the sort arrows of a list's column."""
import sys

from make_images import write_png


def default_icon(x, y, size=48, radius=10):
    cx = min(max(x, radius), size - 1 - radius)
    cy = min(max(y, radius), size - 1 - radius)
    if (x - cx) ** 2 + (y - cy) ** 2 > radius * radius:
        return (0, 0, 0, 0)
    head = (x - 24) ** 2 + (y - 30) ** 2 <= 13 * 13 and y <= 30
    eye = (x - 19) ** 2 + (y - 24) ** 2 <= 4 or (x - 29) ** 2 + (y - 24) ** 2 <= 4
    if head and not eye:
        return (0x7F, 0xC0, 0x6B, 255)
    return (0xE8, 0xEC, 0xF0, 255)


def selected_mark(x, y, size=18):
    if (x - 8.5) ** 2 + (y - 8.5) ** 2 > 8.5 ** 2:
        return (0, 0, 0, 0)
    tick = (3 <= x <= 7 and abs(y - (x + 6)) <= 1) or (7 <= x <= 14 and abs(y - (20 - x)) <= 1)
    return (255, 255, 255, 255) if tick else (0x2D, 0x8C, 0xF0, 255)


def sort_arrow(down, size=12):
    # A small filled triangle, pointing down (descending) or up.
    def pixel(x, y):
        row = y - 3 if down else 8 - y
        inside = 0 <= row <= 5 and abs(x - 5.5) <= 5.5 - row
        return (0x66, 0x66, 0x66, 255) if inside else (0, 0, 0, 0)
    return pixel


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write_png(folder + "/app_icon_default.png", 48, 48, default_icon)
    write_png(folder + "/tile_selected.png", 18, 18, selected_mark)
    write_png(folder + "/sort_down.png", 12, 12, sort_arrow(True))
    write_png(folder + "/sort_up.png", 12, 12, sort_arrow(False))
