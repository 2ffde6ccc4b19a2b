#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws Zemvo's icon from the game's own glyphs in the VGA console font: a sun and a falling
heart above the mould and the player's arrow, on black. Writes an SVG and PNGs at the usual
sizes into data/icons/.

The glyphs are drawn as the game shows them: on the PC's 4:3 screen a 40-column character is
about as wide as it is tall, so each font pixel is two icon pixels wide and the icon's two by
two cells fill its square."""
import gzip
import os
import struct
import sys
import zlib

FONT = "/usr/share/consolefonts/default8x16.psf.gz"
# The text palette's colours of the glyphs drawn.
PALETTE = {0x02: (0x00, 0xAA, 0x00), 0x03: (0x00, 0xAA, 0xAA), 0x06: (0xAA, 0x55, 0x00),
           0x0C: (0xFF, 0x55, 0x55)}
# Two rows of two cells, each 8 x 16 font pixels drawn 16 x 16 (32 x 32 in all):
# (character, attribute, the character's Unicode code point to find it by in the font).
CELLS = [[(0x0F, 0x03, 0x263C), (0x03, 0x0C, 0x2665)],
         [(0xB1, 0x02, 0x2592), (0x18, 0x06, 0x2191)]]


def load_font(path):
    """The font's glyphs and height, and where its Unicode table puts each code point."""
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        sys.exit(f"{path}: not a PSF1 font")
    mode, height = data[2], data[3]
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + c * height:4 + (c + 1) * height] for c in range(count)]
    by_unicode = {}
    if mode & 2:
        table, glyph = data[4 + count * height:], 0
        for at in range(0, len(table) - 1, 2):
            point = table[at] | table[at + 1] << 8
            if point == 0xFFFF:
                glyph += 1
            elif point != 0xFFFE:
                by_unicode.setdefault(point, glyph)
    return glyphs, height, by_unicode


def picture(glyphs, height, by_unicode):
    pixels = [[(0, 0, 0)] * 32 for _ in range(32)]
    for r, row in enumerate(CELLS):
        for c, (ch, attr, point) in enumerate(row):
            # The glyph the game's renderer picks: by the Unicode table where there is one.
            glyph = glyphs[by_unicode.get(point, ch)]
            for y in range(16):
                bits = glyph[y * height // 16]
                for x in range(16):
                    if bits & (0x80 >> (x // 2)):
                        pixels[r * 16 + y][c * 16 + x] = PALETTE[attr]
    return pixels


def scaled(pixels, size):
    n = len(pixels)
    out = []
    for y in range(size):
        line = []
        for x in range(size):
            if size >= n:
                line.append(pixels[y * n // size][x * n // size])
            else:  # average the block that folds into this pixel
                k = n // size
                block = [pixels[y * k + j][x * k + i] for j in range(k) for i in range(k)]
                line.append(tuple(sum(p[ch] for p in block) // len(block) for ch in range(3)))
        out.append(line)
    return out


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg(pixels):
    rects = []
    for y, row in enumerate(pixels):
        x = 0
        while x < len(row):
            colour = row[x]
            run = 1
            while x + run < len(row) and row[x + run] == colour:
                run += 1
            if colour != (0, 0, 0):
                rects.append(f'<rect x="{x}" y="{y}" width="{run}" height="1" '
                             f'fill="#{colour[0]:02x}{colour[1]:02x}{colour[2]:02x}"/>')
            x += run
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32" '
            'shape-rendering="crispEdges">\n<rect width="32" height="32" fill="#000000"/>\n'
            + "\n".join(rects) + "\n</svg>\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "icons")
    pixels = picture(*load_font(FONT))
    os.makedirs(out, exist_ok=True)
    for size in (16, 32, 48, 64, 128, 192, 256, 512):
        with open(os.path.join(out, f"zemvo-{size}.png"), "wb") as f:
            f.write(png(scaled(pixels, size)))
    with open(os.path.join(out, "zemvo.svg"), "w") as f:
        f.write(svg(pixels))


if __name__ == "__main__":
    main()
