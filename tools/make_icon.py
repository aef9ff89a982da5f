#!/usr/bin/env python3
"""Draws Quorvel's program icon and writes it as res/quorvel.ico.

The picture is a page of text with a magnifying glass over it: looking up a record. The icon
is one 32 by 32 image in 256 colours (8 bits per pixel with a 256-entry palette), stored the
classic way: a BITMAPINFOHEADER, the palette, the colour (XOR) pixels and the transparency
(AND) mask, rows bottom-up. Only Python's standard library is used.

    python3 tools/make_icon.py                 # rewrites res/quorvel.ico
    python3 tools/make_icon.py --preview x.png # also writes an enlarged PNG to look at
"""

import argparse
import math
import os
import struct
import zlib

SIZE = 32
SUBSAMPLES = 4  # per pixel side, for smooth edges inside the picture

# ---- Palette: the 16 classic system colours, a 6x6x6 colour cube and a grey ramp ------------

SYSTEM_COLOURS = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def make_palette():
    palette = list(SYSTEM_COLOURS)
    levels = (0, 51, 102, 153, 204, 255)
    for r in levels:
        for g in levels:
            for b in levels:
                palette.append((r, g, b))
    for i in range(24):
        grey = 8 + i * 10
        palette.append((grey, grey, grey))
    assert len(palette) == 256
    return palette


def nearest(palette, colour):
    r, g, b = colour
    best, best_distance = 0, None
    for index, (pr, pg, pb) in enumerate(palette):
        # Weighted distance: the eye is most sensitive to green, least to blue.
        distance = 3 * (pr - r) ** 2 + 4 * (pg - g) ** 2 + 2 * (pb - b) ** 2
        if best_distance is None or distance < best_distance:
            best, best_distance = index, distance
    return best


# ---- The picture ---------------------------------------------------------------------------

PAGE_LEFT, PAGE_TOP, PAGE_RIGHT, PAGE_BOTTOM = 3.0, 1.0, 23.0, 29.0
FOLD = 6.0
LENS_X, LENS_Y = 19.0, 17.5
LENS_OUTER, LENS_INNER = 8.0, 6.2
HANDLE_FROM, HANDLE_TO, HANDLE_HALF_WIDTH = (24.6, 22.6), (29.8, 27.8), 1.9

OUTLINE = (48, 48, 56)
PAPER = (255, 255, 255)
FOLD_SHADE = (200, 200, 200)
INK = (60, 60, 140)
HEADING_INK = (170, 30, 30)
LENS_TINT = (205, 232, 255)
RIM_DARK = (40, 40, 48)
RIM_LIGHT = (150, 160, 175)
HANDLE_WOOD = (140, 70, 20)
HANDLE_DARK = (70, 35, 10)

# Text lines on the page: (row, first column, last column, ink).
TEXT_LINES = [
    (5.5, 6.0, 14.0, HEADING_INK),
    (9.5, 6.0, 19.5, INK),
    (12.5, 6.0, 17.0, INK),
    (15.5, 6.0, 20.5, INK),
    (18.5, 6.0, 20.5, INK),
    (21.5, 6.0, 19.5, INK),
    (24.5, 6.0, 13.0, INK),
]


def on_page(x, y):
    if not (PAGE_LEFT <= x <= PAGE_RIGHT and PAGE_TOP <= y <= PAGE_BOTTOM):
        return False
    # The top right corner is folded over.
    return (x - (PAGE_RIGHT - FOLD)) + (PAGE_TOP - y) <= 0


def page_colour(x, y):
    inside = (PAGE_LEFT + 1 <= x <= PAGE_RIGHT - 1 and PAGE_TOP + 1 <= y <= PAGE_BOTTOM - 1
              and (x - (PAGE_RIGHT - FOLD)) + (PAGE_TOP - y) <= -1.4)
    if not inside:
        return OUTLINE
    fold_x = x - (PAGE_RIGHT - FOLD)
    fold_y = y - PAGE_TOP
    if 0 <= fold_x and fold_y <= FOLD and fold_x <= fold_y:
        if fold_y >= FOLD - 1 or fold_x <= 1:
            return OUTLINE
        return FOLD_SHADE
    return text_colour(x, y, 1.0) or PAPER


def text_colour(x, y, scale):
    for row, first, last, ink in TEXT_LINES:
        if abs(y - row) <= 0.5 * scale and first <= x <= last:
            return ink
    return None


def distance_to_segment(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def blend(a, b, amount):
    return tuple(round(pa * (1 - amount) + pb * amount) for pa, pb in zip(a, b))


def colour_at(x, y):
    """Colour at a point of the picture, or None where the icon is transparent."""
    handle = distance_to_segment(x, y, HANDLE_FROM, HANDLE_TO)
    if handle <= HANDLE_HALF_WIDTH:
        return HANDLE_WOOD if handle <= HANDLE_HALF_WIDTH - 0.8 else HANDLE_DARK
    lens = math.hypot(x - LENS_X, y - LENS_Y)
    if lens <= LENS_INNER:
        # Seen through the glass the text is larger: sample the page nearer the centre (and a
        # little to its left, so that the enlarged lines run across the glass).
        mx = LENS_X - 3.0 + (x - LENS_X) / 1.5
        my = LENS_Y + (y - LENS_Y) / 1.5
        seen = text_colour(mx, my, 1.0) or PAPER
        colour = blend(seen, LENS_TINT, 0.3)
        # A highlight on the upper left of the glass.
        if math.hypot(x - (LENS_X - 3.0), y - (LENS_Y - 3.4)) <= 1.1:
            colour = blend(colour, (255, 255, 255), 0.8)
        return colour
    if lens <= LENS_OUTER:
        # The rim catches the light on its upper left side.
        light = max(0.0, -((x - LENS_X) + (y - LENS_Y)) / (LENS_OUTER * math.sqrt(2)))
        return blend(RIM_DARK, RIM_LIGHT, light)
    if on_page(x, y):
        return page_colour(x, y)
    return None


def render(palette):
    """Palette indices (None for transparent), top row first."""
    pixels = []
    step = 1.0 / SUBSAMPLES
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            samples = []
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    colour = colour_at(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if colour is not None:
                        samples.append(colour)
            if 2 * len(samples) < SUBSAMPLES * SUBSAMPLES:
                row.append(None)
                continue
            average = tuple(round(sum(c[i] for c in samples) / len(samples)) for i in range(3))
            row.append(nearest(palette, average))
        pixels.append(row)
    return pixels


# ---- File formats --------------------------------------------------------------------------


def ico_bytes(palette, pixels):
    header = struct.pack("<IiiHHIIiiII",
                         40,         # biSize
                         SIZE,       # biWidth
                         2 * SIZE,   # biHeight: colour rows and mask rows together
                         1,          # biPlanes
                         8,          # biBitCount
                         0,          # biCompression: BI_RGB
                         SIZE * SIZE + SIZE * SIZE // 8,  # biSizeImage
                         0, 0,       # resolution, unused in icons
                         0, 0)       # biClrUsed, biClrImportant: the whole palette
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    xor_rows = []
    and_rows = []
    for row in reversed(pixels):  # bottom-up
        xor_rows.append(bytes(0 if index is None else index for index in row))
        mask = bytearray(SIZE // 8)
        for x, index in enumerate(row):
            if index is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(mask))  # 4 bytes a row: already a multiple of 32 bits
    image = header + colour_table + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1)  # reserved, type 1 (icon), one image
    entry = struct.pack("<BBBBHHII",
                        SIZE, SIZE,
                        0,        # colour count: 0 means 256 or more
                        0,        # reserved
                        1, 8,     # planes, bits per pixel
                        len(image), len(directory) + 16)
    return directory + entry + image


def png_bytes(palette, pixels, scale):
    raw = bytearray()
    for row in pixels:
        line = bytearray([0])
        for index in row:
            rgba = (192, 192, 192, 255) if index is None else palette[index] + (255,)
            line += bytes(rgba) * scale
        raw += bytes(line) * scale

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    side = SIZE * scale
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(here, "..", "res", "quorvel.ico"))
    parser.add_argument("--preview", help="also write an enlarged PNG of the icon here")
    args = parser.parse_args()

    palette = make_palette()
    pixels = render(palette)
    with open(args.output, "wb") as out:
        out.write(ico_bytes(palette, pixels))
    if args.preview:
        with open(args.preview, "wb") as out:
            out.write(png_bytes(palette, pixels, 8))


if __name__ == "__main__":
    main()
