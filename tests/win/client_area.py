#!/usr/bin/env python3
"""Finds the main window's client area in a screenshot.

    client_area.py SHOT.png X Y WIDTH HEIGHT   (the window's outer rectangle)

Prints "left top width height" of the client area in screen pixels. The window must
show the extended view: the status bar (200, 200, 200) is the client area's bottom
21 rows at full width, and the black display ends 331 rows below the client's top.
"""

import subprocess
import sys

STATUS, BLACK = (200, 200, 200), (0, 0, 0)


def load(path):
    ppm = subprocess.run(['convert', path, 'ppm:-'], check=True, capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:  # P6, width, height, maximum
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    width = int(fields[1])
    pixels = ppm[pos + 1:]
    return lambda x, y: tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3])


def main():
    at = load(sys.argv[1])
    x, y, w, h = map(int, sys.argv[2:6])
    mid = x + w // 2
    bottom = next(r for r in range(y + h - 1, y, -1) if at(mid, r) == STATUS)
    row = bottom - 20  # the status bar's top row: nothing is drawn on it
    left = mid
    while at(left - 1, row) == STATUS:
        left -= 1
    right = mid
    while at(right + 1, row) == STATUS:
        right += 1
    width = right - left + 1
    column = left + width - 50  # inside the display, right of the memory pane's title
    display_bottom = next(r for r in range(row - 1, y, -1) if at(column, r) == BLACK)
    top = display_bottom - 331
    print(left, top, width, bottom - top + 1)


main()
