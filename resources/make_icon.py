#!/usr/bin/env python3
"""Draws the launcher's icon, m42.ico: a fern frond under a crescent moon on
a round night-blue tile, at 16, 32 and 48 pixels, 32-bit with alpha.

    python3 make_icon.py [OUT.ico]      (default: m42.ico beside this script)

Only the standard library is used. The icon is drawn at 8 x 8 samples per
pixel from shapes given in a unit square, so every size is the same drawing.
"""
import math
import os
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 8


def tile(x, y):
    """Round tile with a vertical night gradient; None outside it."""
    if (x - 0.5) ** 2 + (y - 0.5) ** 2 > 0.49 ** 2:
        return None
    t = y
    return (int(20 + 30 * t), int(28 + 60 * t), int(70 + 50 * t))


def moon(x, y):
    """A crescent: a disc with a smaller disc cut out of its lower left."""
    inside = (x - 0.70) ** 2 + (y - 0.28) ** 2 < 0.15 ** 2
    bite = (x - 0.63) ** 2 + (y - 0.34) ** 2 < 0.13 ** 2
    return inside and not bite


def frond(x, y):
    """A fern frond: a curved stem from the bottom with leaflets that shrink
    toward its tip. Returns a shade factor (0..1) or None."""
    best = None
    steps = 48
    for i in range(steps + 1):
        s = i / steps
        # The stem bends to the right as it rises.
        sx = 0.30 + 0.22 * s * s
        sy = 0.90 - 0.62 * s
        if (x - sx) ** 2 + (y - sy) ** 2 < (0.030 - 0.015 * s) ** 2:
            return 0.7
        if i % 5 == 2 and s < 0.95:
            size = 0.15 * (1.0 - s) + 0.03
            for side in (-1, 1):
                angle = math.radians(-20 if side < 0 else -160)
                ux, uy = math.cos(angle), math.sin(angle)
                # Leaflet: an ellipse along (ux, uy) starting at the stem.
                dx, dy = x - sx, y - sy
                along = dx * ux + dy * uy
                across = -dx * uy + dy * ux
                if 0 < along < size and (across / (0.22 * size)) ** 2 + ((along - size / 2) / (size / 2)) ** 2 < 1:
                    shade = 0.8 + 0.2 * (along / size)
                    best = shade if best is None else max(best, shade)
    return best


def sample(x, y):
    """RGBA (0..255) of one sample of the unit square."""
    background = tile(x, y)
    if background is None:
        return (0, 0, 0, 0)
    if moon(x, y):
        return (250, 236, 170, 255)
    shade = frond(x, y)
    if shade is not None:
        return (int(70 * shade), int(190 * shade), int(90 * shade), 255)
    # A few stars.
    for sx, sy in ((0.22, 0.25), (0.42, 0.14), (0.50, 0.42), (0.85, 0.55)):
        if abs(x - sx) + abs(y - sy) < 0.025:
            return (220, 225, 255, 255)
    r, g, b = background
    return (r, g, b, 255)


def draw(size):
    """Rows top to bottom of (r, g, b, a), each pixel the mean of its samples."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = sample((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
        rows.append(row)
    return rows


def icon_image(size):
    """One icon image: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask."""
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "m42.ico")
    images = [icon_image(size) for size in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
