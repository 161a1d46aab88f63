#!/usr/bin/env python3
"""Draws the TavroVPN application icon: the tray's shield with a white padlock,
in the accent blue, as PNGs of every size and one icon.ico holding them.

Run once after changing the drawing; the outputs are committed:
    python3 assets/make_icons.py
Only the Python standard library is used (4 x 4 supersampling per pixel).
"""
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
ACCENT = (0x1F, 0x6A, 0xA5)
WHITE = (255, 255, 255)
SAMPLES = 4
HERE = os.path.dirname(os.path.abspath(__file__))


def inside_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def on_upper_arc(x, y, left, top, right, bottom, width):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    rx, ry = (right - left) / 2, (bottom - top) / 2
    if y > cy:
        return False
    # Distance to the ellipse approximated along the ray from the centre.
    angle = math.atan2((y - cy) / ry, (x - cx) / rx)
    ex, ey = cx + rx * math.cos(angle), cy + ry * math.sin(angle)
    return math.hypot(x - ex, y - ey) <= width / 2


def colour_at(x, y, s):
    """RGBA of one sample point, in the same geometry as the tray icon."""
    m = 0.08 * s
    shield = [(0.5 * s, m), (s - m, 0.24 * s), (s - m, 0.56 * s), (0.5 * s, s - m), (m, 0.56 * s), (m, 0.24 * s)]
    bw, bh = 0.32 * s, 0.24 * s
    bx, by = (s - bw) / 2, 0.44 * s
    aw = 0.2 * s
    arc_width = max(2.0, math.floor(0.06 * s))
    if inside_rounded_rect(x, y, bx, by, bx + bw, by + bh, 0.04 * s):
        return WHITE + (255,)
    if on_upper_arc(x, y, (s - aw) / 2, 0.3 * s, (s + aw) / 2, 0.3 * s + 1.1 * aw, arc_width):
        return WHITE + (255,)
    if inside_polygon(x, y, shield):
        return ACCENT + (255,)
    return (0, 0, 0, 0)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (SAMPLES * SAMPLES)
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An ICO whose entries are PNG streams (Windows Vista and later, Qt, GIMP)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def main():
    images = []
    for size in SIZES:
        data = png(size, render(size))
        with open(os.path.join(HERE, "icon-%d.png" % size), "wb") as f:
            f.write(data)
        images.append((size, data))
    with open(os.path.join(HERE, "icon.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
