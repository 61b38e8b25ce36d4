#!/usr/bin/env python3
"""Generates the main frame's images (drawn here, nothing copied): task-count button states,
the focused search box, the device strip's hover, the selected tab, the phone icons and the
tray icon."""
import sys

from make_images import write_png


def circle(cx, cy, r, x, y):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def task_icon(tone, badge):
    def pixel(x, y):
        if badge and circle(31, 8, 7, x, y):
            return (0xE0, 0x4B, 0x3A, 0xFF)
        if 10 <= x <= 29 and 12 <= y <= 31 and (x in (10, 29) or y in (12, 31) or y == 18):
            return tone
        if 17 <= x <= 22 and 20 <= y <= 28 and (x - 17) >= abs(y - 24) - 2:
            return tone
        return (0, 0, 0, 0)
    return pixel


def rounded_box(w, h, border, fill):
    def pixel(x, y):
        edge = x in (0, w - 1) or y in (0, h - 1)
        return border if edge else fill
    return pixel


def phone(on):
    body = (0x2D, 0x8C, 0xF0, 0xFF) if on else (0x99, 0x99, 0x99, 0xFF)
    def pixel(x, y):
        if 11 <= x <= 24 and 6 <= y <= 33:
            if 13 <= x <= 22 and 9 <= y <= 27:
                return (0xFF, 0xFF, 0xFF, 0xFF)
            return body
        return (0, 0, 0, 0)
    return pixel


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    tones = {"normal": (0x66, 0x66, 0x66, 0xFF), "hot": (0x2D, 0x8C, 0xF0, 0xFF),
             "pushed": (0x1F, 0x6F, 0xC5, 0xFF)}
    for state, tone in tones.items():
        write_png(f"{folder}/task_{state}.png", 40, 40, task_icon(tone, False))
        write_png(f"{folder}/task_count_{state}.png", 40, 40, task_icon(tone, True))
    write_png(folder + "/search_focused.png", 60, 30,
              rounded_box(60, 30, (0x2D, 0x8C, 0xF0, 0xFF), (0xFF, 0xFF, 0xFF, 0xFF)))
    write_png(folder + "/strip_hover.png", 36, 40,
              rounded_box(36, 40, (0xC8, 0xDD, 0xF5, 0xFF), (0xE3, 0xEF, 0xFC, 0xFF)))
    write_png(folder + "/tab_selected.png", 88, 50,
              lambda x, y: (0x1F, 0x6F, 0xC5, 0xFF) if y >= 44 else (0xFF, 0xFF, 0xFF, 0x30))
    write_png(folder + "/phone_off.png", 36, 40, phone(False))
    write_png(folder + "/phone_on.png", 36, 40, phone(True))
    write_png(folder + "/tray.png", 22, 22,
              lambda x, y: (0x2D, 0x8C, 0xF0, 0xFF) if circle(10.5, 10.5, 10, x, y) else (0, 0, 0, 0))
