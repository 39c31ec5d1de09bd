#!/usr/bin/env python3
"""Draws the application's icon, a 2x2 grid of coloured tiles, and writes it as
wwwroot/favicon.ico (16x16 and 32x32, 32-bit images). Run it again only to change the
icon; the file it writes is committed."""
import os
import struct

# Tile colours (R, G, B), top-left, top-right, bottom-left, bottom-right.
TILES = [(0x2f, 0x6f, 0xb5), (0xe0, 0x8a, 0x1e), (0x3c, 0x9d, 0x5a), (0xc0, 0x39, 0x2b)]


def pixel(x, y, size):
    """RGBA of one pixel: four tiles with a transparent gutter and margin."""
    margin = size // 16
    gutter = max(1, size // 16)
    half = size // 2
    inner = (margin <= x < size - margin) and (margin <= y < size - margin)
    in_gutter = abs(x - half + 0.5) < gutter or abs(y - half + 0.5) < gutter
    if not inner or in_gutter:
        return (0, 0, 0, 0)
    r, g, b = TILES[(0 if y < half else 2) + (0 if x < half else 1)]
    return (r, g, b, 255)


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b""
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_row = b"\0" * (((size + 31) // 32) * 4)  # transparency comes from the alpha
    return header + b"".join(rows) + mask_row * size


def main():
    sizes = [16, 32]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wwwroot", "favicon.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
