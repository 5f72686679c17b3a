#!/usr/bin/env python3
"""Draws the program's icon and writes it as one .ico file: usage icon.py OUTPUT.ico

The picture: two interlinked rings, white and mint, on a blue rounded square (Codex linked to the
gateway). Every size is drawn from the same shapes as signed distances, so each pixel's coverage is
exact at that size (no scaled bitmaps, no blur at 16 pixels). Sizes up to 64 are stored as 32-bit
bitmaps with alpha, 256 as PNG, as Windows expects. Pure arithmetic and zlib at a fixed level: the
same bytes on every run.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)

TOP = (0x2F, 0x80, 0xED)      # background, top of the gradient
BOTTOM = (0x14, 0x4F, 0xB0)   # background, bottom
RING_A = (0xFF, 0xFF, 0xFF)   # left ring
RING_B = (0x7F, 0xE3, 0xC4)   # right ring


def rounded_square(x, y, margin, radius):
    """Signed distance (negative inside) of a rounded square spanning [margin, 1 - margin]."""
    half = 0.5 - margin
    qx = abs(x - 0.5) - (half - radius)
    qy = abs(y - 0.5) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def ring(x, y, cx, cy, radius, width):
    return abs(math.hypot(x - cx, y - cy) - radius) - width / 2


def coverage(distance, size):
    """The share of a pixel that a shape covers, from its signed distance in picture units."""
    return min(max(0.5 - distance * size, 0.0), 1.0)


def over(base, color, alpha):
    return tuple(b + (c - b) * alpha for b, c in zip(base, color))


def pixel(px, py, size):
    x, y = (px + 0.5) / size, (py + 0.5) / size
    # Thicker strokes at the small sizes, where one pixel is a large share of the picture.
    width = max(0.085, 1.7 / size)
    margin = 0.5 / size if size <= 24 else 0.03
    background = coverage(rounded_square(x, y, margin, 0.2), size)
    if background == 0.0:
        return (0, 0, 0, 0)
    t = min(max((y - margin) / (1 - 2 * margin), 0.0), 1.0)
    color = over(TOP, BOTTOM, t)
    a = coverage(ring(x, y, 0.385, 0.5, 0.2, width), size)
    b = coverage(ring(x, y, 0.615, 0.5, 0.2, width), size)
    # Interlinked: the right ring passes over the left one at the top crossing, under it at the bottom.
    layers = [(RING_A, a), (RING_B, b)] if y < 0.5 else [(RING_B, b), (RING_A, a)]
    for ring_color, alpha in layers:
        color = over(color, ring_color, alpha)
    return tuple(round(c) for c in color) + (round(background * 255),)


def draw(size):
    """Rows from the top, each pixel (red, green, blue, alpha)."""
    return [[pixel(px, py, size) for px in range(size)] for py in range(size)]


def bitmap(size, rows):
    """A 32-bit icon bitmap: header, colour rows bottom-up in BGRA, then the 1-bit mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(px[i] for px in row for i in (2, 1, 0, 3)) for row in reversed(rows))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for px, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[px // 8] |= 0x80 >> (px % 8)
        mask += line
    return header + colour + bytes(mask)


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icon():
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append((size, png(size, rows) if size >= 256 else bitmap(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: icon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as f:
        f.write(icon())
