#!/usr/bin/env python3
"""Draws the test card the sample PCX file is made from, as a PNG.

    python3 examples/make_testcard.py testcard.png
    pcxconv export testcard.png examples/testcard.pcx

The card is 320 x 240 pixels at 72 dots per inch (pHYs) and uses fewer than
256 colours, so the exporter writes it as an 8-bit PCX file with its palette
at the end: colour bars, a grey ramp, a frame, a circle, fine lines and a
checkerboard, which exercise runs of every length and single pixels.
Only the standard library is used.
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 240
BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
        (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]


def pixel(x, y):
    cx, cy = WIDTH // 2, 100
    distance = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if x < 4 or y < 4 or x >= WIDTH - 4 or y >= HEIGHT - 4:
        return (128, 128, 128)                      # frame
    if abs(distance - 70) < 1.5:
        return (255, 255, 255) if y > 150 else (0, 0, 0)   # circle
    if y < 150:
        return BARS[(x - 4) * len(BARS) // (WIDTH - 8)]    # colour bars
    if y < 180:
        level = (x - 4) * 32 // (WIDTH - 8)                # 32 greys
        return (level * 255 // 31,) * 3
    if y < 210:
        # Fine vertical lines, one to four pixels apart.
        spacing = 1 + (x - 4) * 4 // (WIDTH - 8)
        return (255, 255, 255) if (x // spacing) % 2 else (0, 0, 96)
    return (255, 255, 255) if ((x // 8) + (y // 8)) % 2 else (0, 0, 0)  # checkerboard


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_testcard.py OUT.png")
    raw = bytearray()
    for y in range(HEIGHT):
        raw.append(0)  # no filter
        for x in range(WIDTH):
            raw.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    png += chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))  # 72 dots per inch
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
