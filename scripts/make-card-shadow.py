#!/usr/bin/env python3
"""Draws velor/resources/images/card-shadow.png, the welcome card's shadow as a nine-patch.

The card is a rounded rectangle of corner radius 22; its shadow is the card's shape blurred with a
Gaussian of radius 24 (standard deviation 12). The image holds the blurred shape of a card just large
enough for the nine-patch: every border is the blur's reach (36), the corner (22) and the reach
again, so the middle row and column are as far from the corners as the blur reaches and stretch
without a seam. The alpha channel is the shape's coverage; the view sets the shadow's opacity.
Pure Python (no imaging libraries): run it again after changing the numbers below.
"""
import math
import struct
import sys
import zlib

RADIUS = 22
SIGMA = 12.0
REACH = 36  # three standard deviations
BORDER = REACH + RADIUS + REACH
SIZE = 2 * BORDER + 1


def coverage(x, y, left, top, right, bottom):
    """Part of pixel (x, y) inside the rounded rectangle, sampled 4 × 4."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            if px < left or px > right or py < top or py > bottom:
                continue
            cx = min(max(px, left + RADIUS), right - RADIUS)
            cy = min(max(py, top + RADIUS), bottom - RADIUS)
            if (px - cx) ** 2 + (py - cy) ** 2 <= RADIUS * RADIUS:
                inside += 1
    return inside / 16


def blur_rows(image, kernel):
    half = len(kernel) // 2
    out = []
    for row in image:
        blurred = []
        for x in range(SIZE):
            total = 0.0
            for k, weight in enumerate(kernel):
                sx = x + k - half
                if 0 <= sx < SIZE:
                    total += row[sx] * weight
            blurred.append(total)
        out.append(blurred)
    return out


def transpose(image):
    return [list(column) for column in zip(*image)]


def png(path, alpha):
    raw = bytearray()
    for row in alpha:
        raw.append(0)
        for value in row:
            raw += bytes((0, 0, 0, max(0, min(255, round(value * 255)))))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        file.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        file.write(chunk(b"IEND", b""))


def main():
    left = top = REACH
    right = bottom = SIZE - REACH
    shape = [[coverage(x, y, left, top, right, bottom) for x in range(SIZE)] for y in range(SIZE)]
    kernel = [math.exp(-(i * i) / (2 * SIGMA * SIGMA)) for i in range(-REACH, REACH + 1)]
    total = sum(kernel)
    kernel = [weight / total for weight in kernel]
    blurred = transpose(blur_rows(transpose(blur_rows(shape, kernel)), kernel))
    png(sys.argv[1] if len(sys.argv) > 1 else "velor/resources/images/card-shadow.png", blurred)


if __name__ == "__main__":
    main()
