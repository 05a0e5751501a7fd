#!/usr/bin/env python3
"""Draws resources/palnote.png: a 32x32, 16-colour memo pad (run once, output committed)."""
import struct
import sys
import zlib

# Palette: the 16 classic colours.
PAL = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
       (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, GREEN, GREY, DGREY, RED, YELLOW, BLUE, WHITE = 0, 2, 7, 8, 9, 11, 12, 15
TRANSPARENT = 13  # magenta, made transparent via tRNS

W = H = 32
px = [[TRANSPARENT] * W for _ in range(H)]


def rect(x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = c


rect(7, 4, 28, 30, DGREY)             # shadow
rect(4, 2, 25, 28, BLACK)             # outline
rect(5, 3, 24, 27, YELLOW)            # paper
rect(5, 3, 24, 6, RED)                # binding
for x in range(7, 23, 3):
    px[4][x] = WHITE                  # rings
for y in (10, 14, 18, 22):
    rect(7, y, 22 if y != 22 else 17, y, BLUE)   # written lines
for i in range(6):                    # green pencil
    rect(18 + i, 26 - i, 19 + i, 27 - i, GREEN)
px[27][17] = BLACK

raw = b"".join(b"\x00" + bytes(row) for row in px)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 3, 0, 0, 0))
png += chunk(b"PLTE", b"".join(bytes(c) for c in PAL))
png += chunk(b"tRNS", bytes(255 if i != TRANSPARENT else 0 for i in range(16)))
png += chunk(b"IDAT", zlib.compress(raw, 9))
png += chunk(b"IEND", b"")
out = sys.argv[1] if len(sys.argv) > 1 else "palnote.png"
with open(out, "wb") as f:
    f.write(png)
