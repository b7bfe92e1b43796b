#!/usr/bin/env python3
"""Draws the window's bitmaps and the program icon.

Run from anywhere: `python3 gfx/make_gfx.py` rewrites every file it makes, byte for
byte the same on every run (no timestamps, no third-party modules).

- Toolbar buttons, 48 x 48, 24-bit BMP: a rounded face with a glyph, in an active
  (hovered or pressed) and an inactive picture. The outermost pixel ring is the
  window's dark-gray background, so that a pressed button, drawn one pixel right and
  down over its normal picture, leaves no stale edge behind.
- Status lamps, 20 x 20, 24-bit BMP, on the status bar's light gray.
- The icon, 64, 48, 32 and 16 pixels, 32-bit RGBA PNG, in gfx/icon/.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

WINDOW_BACKGROUND = (64, 64, 64)
STATUS_BAR = (200, 200, 200)
SAMPLES = 4  # supersampling per axis, for smooth edges


# --- geometry: each shape answers "is this point inside?" ---------------------------

def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    def inside(x, y):
        hit = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def thick_line(ax, ay, bx, by, half_width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= half_width * half_width
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def difference(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


# --- painting: layers of (shape, colour function) over a background ------------------

class Canvas:
    def __init__(self, width, height, background):
        self.width, self.height = width, height
        self.pixels = [[tuple(background) + (255,) for _ in range(width)] for _ in range(height)]

    def paint(self, shape, colour, opacity=1.0):
        """Blends colour(x, y) over every pixel by the share of it that shape covers."""
        step = 1.0 / SAMPLES
        for py in range(self.height):
            for px in range(self.width):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape(px + (sx + 0.5) * step, py + (sy + 0.5) * step):
                            hits += 1
                if not hits:
                    continue
                a = opacity * hits / (SAMPLES * SAMPLES)
                src = colour(px + 0.5, py + 0.5)
                r, g, b, alpha = self.pixels[py][px]
                out_alpha = a * 255 + alpha * (1 - a)
                if out_alpha == 0:
                    continue
                mix = [(src[i] * a * 255 + (r, g, b)[i] * alpha * (1 - a)) / out_alpha for i in range(3)]
                self.pixels[py][px] = tuple(int(round(c)) for c in mix) + (int(round(out_alpha)),)


def solid(rgb):
    return lambda x, y: rgb


def vertical(top_rgb, bottom_rgb, y0, y1):
    def colour(x, y):
        t = min(1.0, max(0.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top_rgb, bottom_rgb))
    return colour


def radial(centre_rgb, edge_rgb, cx, cy, r):
    def colour(x, y):
        t = min(1.0, math.hypot(x - cx, y - cy) / r)
        return tuple(a + (b - a) * t for a, b in zip(centre_rgb, edge_rgb))
    return colour


def scale(rgb, f):
    return tuple(min(255, int(c * f)) for c in rgb)


# --- file formats ---------------------------------------------------------------------

def write_bmp(path, canvas):
    """24-bit uncompressed BMP, bottom-up rows padded to four bytes."""
    row_size = (canvas.width * 3 + 3) & ~3
    image = bytearray()
    for row in reversed(canvas.pixels):
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        image += line + bytes(row_size - len(line))
    header_size = 14 + 40
    data = struct.pack('<2sIHHI', b'BM', header_size + len(image), 0, 0, header_size)
    data += struct.pack('<IiiHHIIiiII', 40, canvas.width, canvas.height, 1, 24, 0,
                        len(image), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(data + image)


def write_png(path, canvas):
    """8-bit RGBA PNG without ancillary chunks."""
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = bytearray()
    for row in canvas.pixels:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)
    ihdr = struct.pack('>IIBBBBB', canvas.width, canvas.height, 8, 6, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
                + chunk(b'IEND', b''))


# --- the pictures ---------------------------------------------------------------------

BUTTON = 48

GLYPH_COLOURS = {  # active glyph colour; the inactive one is a dimmed grey-tinted form
    'Play': (90, 220, 100),
    'Pause': (240, 190, 50),
    'Stop': (230, 70, 60),
    'Open': (240, 200, 90),
}


def glyph(name):
    c = BUTTON / 2
    if name == 'Play':
        return polygon([(c - 8, c - 12), (c + 13, c), (c - 8, c + 12)])
    if name == 'Pause':
        return union(rounded_rect(c - 11, c - 12, c - 3, c + 12, 1.5),
                     rounded_rect(c + 3, c - 12, c + 11, c + 12, 1.5))
    if name == 'Stop':
        return rounded_rect(c - 11, c - 11, c + 11, c + 11, 2.5)
    # Open: a folder with a tab.
    return union(rounded_rect(c - 14, c - 9, c - 2, c - 3, 1.5),
                 rounded_rect(c - 14, c - 6, c + 14, c + 11, 2))


def button(name, active):
    canvas = Canvas(BUTTON, BUTTON, WINDOW_BACKGROUND)
    face = rounded_rect(1, 1, BUTTON - 1, BUTTON - 1, 8)
    inner = rounded_rect(2.5, 2.5, BUTTON - 2.5, BUTTON - 2.5, 6.5)
    if active:
        canvas.paint(face, solid((150, 150, 215)))  # the pane title blue as a rim
        canvas.paint(inner, vertical((125, 125, 140), (80, 80, 95), 2, BUTTON - 2))
        colour = GLYPH_COLOURS[name]
    else:
        canvas.paint(face, solid((40, 40, 40)))
        canvas.paint(inner, vertical((100, 100, 104), (72, 72, 76), 2, BUTTON - 2))
        grey = sum(GLYPH_COLOURS[name]) / 3
        colour = tuple(int(0.45 * v + 0.35 * grey) for v in GLYPH_COLOURS[name])
    shape = glyph(name)
    canvas.paint(lambda x, y: shape(x - 1, y - 1.5), solid((20, 20, 24)), 0.6)  # shadow
    canvas.paint(shape, vertical(scale(colour, 1.15), scale(colour, 0.8), 12, 36))
    return canvas


LAMP = 20
LAMP_COLOURS = {
    'Yellow': (235, 200, 30),
    'Red': (205, 35, 35),
    'Blue': (45, 95, 225),
    'Green': (40, 190, 60),
    'Grey': (115, 115, 115),
}


def lamp(colour):
    canvas = Canvas(LAMP, LAMP, STATUS_BAR)
    c = LAMP / 2
    canvas.paint(circle(c, c, 8.5), solid((90, 90, 90)))  # bezel
    # The lamp's body is flat around its centre (the pixel 10, 10 carries the colour as
    # it stands) and darkens towards the rim; a small highlight sits up and left.
    canvas.paint(circle(c, c, 7.3), lambda x, y: colour if math.hypot(x - c, y - c) < 3.5
                 else radial(colour, scale(colour, 0.65), c, c, 7.3)(x, y))
    canvas.paint(circle(c - 3, c - 3, 1.8), solid((255, 255, 255)), 0.7)
    return canvas


def icon(size):
    canvas = Canvas(size, size, (0, 0, 0))
    canvas.pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    s = size / 64.0
    body = rounded_rect(2 * s, 2 * s, 62 * s, 62 * s, 12 * s)
    canvas.paint(body, vertical((70, 70, 170), (20, 20, 80), 2 * s, 62 * s))
    screen = rounded_rect(9 * s, 14 * s, 55 * s, 46 * s, 3 * s)
    canvas.paint(screen, solid((10, 10, 20)))
    w = max(2.2 * s, 1.1)
    letter = union(thick_line(19 * s, 20 * s, 32 * s, 40 * s, w),
                   thick_line(45 * s, 20 * s, 32 * s, 40 * s, w))
    canvas.paint(letter, solid((110, 220, 120)))
    canvas.paint(circle(54 * s, 54 * s, 4 * s), solid((205, 35, 35)))  # the stopped lamp
    return canvas


def main():
    for name in ('Play', 'Pause', 'Stop', 'Open'):
        write_bmp(os.path.join(HERE, name + 'Active.bmp'), button(name, True))
        write_bmp(os.path.join(HERE, name + 'InActive.bmp'), button(name, False))
    for name, colour in LAMP_COLOURS.items():
        write_bmp(os.path.join(HERE, 'Statuslight' + name + '.bmp'), lamp(colour))
    os.makedirs(os.path.join(HERE, 'icon'), exist_ok=True)
    for size in (64, 48, 32, 16):
        write_png(os.path.join(HERE, 'icon', 'varnek-%d.png' % size), icon(size))


if __name__ == '__main__':
    main()
