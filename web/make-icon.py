#!/usr/bin/env python3
"""Draws rankwise.ico: two gold upward chevrons on a dark rounded square.

Run from anywhere: python3 web/make-icon.py. Sizes 16 to 128 are stored as
32-bit bitmaps, 256 as PNG, which is what Windows expects of an app icon.
"""
import os
import struct
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
BG = (0x1a, 0x22, 0x30)
EDGE = (0x35, 0x41, 0x54)
GOLD = (0xe6, 0xbd, 0x72)
SAMPLES = 4  # per axis, for anti-aliasing


def inside_rounded(x, y, r):
    """Point in the unit square with corner radius r."""
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def chevron(x, y, apex_y, half_w, drop, thick):
    return min(seg_dist(x, y, 0.5 - half_w, apex_y + drop, 0.5, apex_y),
               seg_dist(x, y, 0.5, apex_y, 0.5 + half_w, apex_y + drop)) <= thick


def colour_at(x, y, size):
    """Colour and coverage of one sample; y grows downwards."""
    if not inside_rounded(x, y, 0.2):
        return None
    # Small icons get bolder strokes so they stay legible.
    thick = 0.085 if size <= 32 else 0.07
    if chevron(x, y, 0.22, 0.3, 0.24, thick) or chevron(x, y, 0.50, 0.3, 0.24, thick):
        return GOLD
    if not inside_rounded((x - 0.04) / 0.92, (y - 0.04) / 0.92, 0.18):
        return EDGE
    return BG


def render(size):
    """Rows of RGBA pixels, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size,
                                  (py + (sy + 0.5) / SAMPLES) / size, size)
                    if c:
                        hits += 1
                        for k in range(3):
                            acc[k] += c[k]
            if hits:
                row.append((*(round(a / hits) for a in acc), round(255 * hits / SAMPLES ** 2)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)  # alpha carries transparency


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size == 256 else bmp(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = size % 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rankwise.ico")
    with open(target, "wb") as f:
        f.write(out)
    print(f"{target}: {len(out)} bytes")


if __name__ == "__main__":
    main()
