#!/usr/bin/env python3
"""Prints "WIDTH HEIGHT CHECKSUM" of an 8-bit palette PNG, as decode_backcg
prints it for the picture it draws: FNV-1a over the colour indices of the
first 4 * (width // 4) pixels of each row, top to bottom."""
import struct
import sys
import zlib


def read_chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("png_checksum: not a PNG file")
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def unfilter(raw, width, height):
    rows, prior, pos = [], bytearray(width), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + width])
        pos += 1 + width
        for i in range(width):
            left = line[i - 1] if i else 0
            up, up_left = prior[i], (prior[i - 1] if i else 0)
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                sys.exit(f"png_checksum: unknown filter {kind}")
        rows.append(bytes(line))
        prior = line
    return rows


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    header, idat = None, b""
    for kind, body in read_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 3 or interlace != 0:
        sys.exit("png_checksum: expected an 8-bit palette PNG without interlace")
    rows = unfilter(zlib.decompress(idat), width, height)
    drawn = 4 * (width // 4)
    checksum = 2166136261
    for row in rows:
        for byte in row[:drawn]:
            checksum = ((checksum ^ byte) * 16777619) & 0xFFFFFFFF
    print(f"{width} {height} {checksum:08x}")


main()
